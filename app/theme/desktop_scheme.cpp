/*
 * Keeps the last recorded scheme code in one atomic and the optional source in a slot behind a
 * mutex. The slot decides who is believed: once a source is installed, its answer replaces what
 * the windows report, both at start-up and on a reported change. A reported change is then passed
 * to follow_desktop_theme, which compares it with the recorded code and stores the new one.
 */
#include "app/theme/desktop_scheme.hpp"

#include <atomic>
#include <mutex>

#include "app/theme/theme_changes.hpp"

namespace borvix::app {

namespace {

std::atomic<std::uint8_t> g_scheme{kSchemeUnknown};

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}
DesktopSchemeSource& source_slot() {
  static DesktopSchemeSource s;
  return s;
}
// Hands out a copy, so the source runs with the mutex released and could itself install another
// source without a deadlock.
DesktopSchemeSource installed_source() {
  std::lock_guard lock(source_mutex());
  return source_slot();
}

// The first window that exists decides, even when it answers Unknown; the labels after it are not
// tried.
shell::ThemeKind windows_theme(shell::AppHandle& app) {
  for (const char* label : {"settings", "welcome", "panel"})
    if (auto* w = app.get_window(label)) return w->theme();
  return shell::ThemeKind::Unknown;
}

}  // namespace

std::uint8_t desktop_scheme() { return g_scheme.load(std::memory_order_acquire); }
void store_desktop_scheme(std::uint8_t scheme) { g_scheme.store(scheme, std::memory_order_release); }
std::uint8_t exchange_desktop_scheme(std::uint8_t scheme) { return g_scheme.exchange(scheme, std::memory_order_acq_rel); }

std::uint8_t scheme_code(shell::ThemeKind kind) {
  switch (kind) {
    case shell::ThemeKind::Dark: return kSchemeDark;
    case shell::ThemeKind::Light: return kSchemeLight;
    default: return kSchemeUnknown;
  }
}

void set_desktop_scheme_source(DesktopSchemeSource source) {
  std::lock_guard lock(source_mutex());
  source_slot() = std::move(source);
}

shell::ThemeKind desktop_theme(shell::AppHandle& app) {
  if (auto source = installed_source()) return source();
  return windows_theme(app);
}

void record_desktop_scheme(std::uint8_t windows_report) {
  auto source = installed_source();
  store_desktop_scheme(source ? scheme_code(source()) : windows_report);
}

void follow_reported_theme(shell::AppHandle& app, bool reported_dark) {
  bool dark = reported_dark;
  // An unknown scheme counts as dark.
  if (auto source = installed_source()) dark = source() != shell::ThemeKind::Light;
  follow_desktop_theme(app, dark);
}

}  // namespace borvix::app
