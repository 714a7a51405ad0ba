#pragma once
// DESKTOP_SCHEME, the desktop's light or dark scheme as last recorded
// (0 unknown, 1 dark, 2 light), and where `desktop_theme` learns it.
#include <cstdint>
#include <functional>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr std::uint8_t kSchemeUnknown = 0;
inline constexpr std::uint8_t kSchemeDark = 1;
inline constexpr std::uint8_t kSchemeLight = 2;

std::uint8_t desktop_scheme();
void store_desktop_scheme(std::uint8_t scheme);
// Stores `scheme` and answers what was held before (one atomic step).
std::uint8_t exchange_desktop_scheme(std::uint8_t scheme);
std::uint8_t scheme_code(shell::ThemeKind kind);

// The desktop's own colour-scheme setting. Installed once by the real app;
// without it `desktop_theme` asks the windows. Called on the main thread.
using DesktopSchemeSource = std::function<shell::ThemeKind()>;
void set_desktop_scheme_source(DesktopSchemeSource source);

// The desktop's scheme: the installed source, else what the first existing
// window of "settings", "welcome" and "panel" reports; Unknown when neither
// can tell. Main thread.
shell::ThemeKind desktop_theme(shell::AppHandle& app);

// Start-up: DESKTOP_SCHEME from the installed source, or from the windows'
// report (`windows_report`, a scheme code) when no source is installed.
void record_desktop_scheme(std::uint8_t windows_report);

// A window reported a change of the system's light/dark theme: with a source
// installed the source is asked again (it is the authority), else the
// report is taken as it is; then `follow_desktop_theme`.
void follow_reported_theme(shell::AppHandle& app, bool reported_dark);

}  // namespace borvix::app
