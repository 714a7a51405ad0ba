/*
 * Makes each decision at most once by testing a marker before acting and writing it along the way.
 * The hotkey decision reads the autostart marker as a sign of an earlier run, so it has to come
 * before seed_autostart in the same start; otherwise a new install would look like an old one.
 */
#include "app/core/first_run_seeds.hpp"

#include "app/core/core_hooks.hpp"
#include "app/core/onboarding.hpp"
#include "app/core/settings_store.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

namespace {
constexpr const char* kHotkeySettledSentence =
    "Borvix decided once whether this install keeps Ctrl+Shift+Space or follows the new default hotkey. Delete "
    "this file to have it decide again.";
constexpr const char* kAutostartSentence =
    "Borvix switched \"start at login\" on when it was first run. Delete this file to have it decide again.";
constexpr const char* kShortcutSentence =
    "Borvix added the \"Borvix Capture\" shortcut when it was first run. Delete this file to have it do so again.";
}  // namespace

void seed_default_hotkey() {
  if (marker_present(kHotkeySettledMarker)) return;
  const bool chosen = read_config_file("hotkey").has_value();
  // With no hotkey file, an onboarded install or one holding the autostart marker keeps the old
  // default; with neither sign, only the settled marker is written.
  const bool keep_old = is_onboarded() ? !chosen : (!chosen && marker_present(kAutostartSeededMarker));
  if (keep_old) {
    auto saved = write_text_setting("hotkey", kOldDefaultHotkey, "no config directory to save the hotkey in");
    if (!saved) {
      logf("could not keep {} as this install's hotkey: {}", kOldDefaultHotkey, saved.error());
      return;  // decided again at the next start
    }
  }
  (void)write_marker(kHotkeySettledMarker, kHotkeySettledSentence);
}

void seed_autostart() {
  auto hooks = core_hooks();
  // Leaving before the marker is written keeps the decision open for a start that has both hooks.
  if (!hooks.apply_autostart || !hooks.autostart_registered) return;
  const bool seeded = marker_present(kAutostartSeededMarker);
  const bool registered = hooks.autostart_registered();
  if (seeded) return;
  // Without a marker the next start would switch autostart on again, even after the user had
  // turned it off.
  if (!write_marker(kAutostartSeededMarker, kAutostartSentence)) {
    log_line("could not record the autostart seed, so not seeding it");
    return;
  }
  if (!registered) (void)hooks.apply_autostart(true);
}

void seed_capture_shortcut() {
  auto hooks = core_hooks();
  if (!hooks.apply_capture_shortcut) return;
  if (marker_present(kShortcutSeededMarker)) return;
  if (!write_marker(kShortcutSeededMarker, kShortcutSentence)) {
    log_line("could not record the capture shortcut seed, so not seeding it");
    return;
  }
  (void)hooks.apply_capture_shortcut(true);
}

}  // namespace borvix::app
