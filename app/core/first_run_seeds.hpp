#pragma once
// The three one-time decisions of a new install, each remembered by a marker
// file whose deletion makes the next start decide again.
namespace borvix::app {

inline constexpr const char* kHotkeySettledMarker = "hotkey-default-settled";
inline constexpr const char* kAutostartSeededMarker = "autostart-seeded";
inline constexpr const char* kShortcutSeededMarker = "capture-shortcut-seeded";
inline constexpr const char* kOldDefaultHotkey = "ctrl+shift+space";
inline constexpr const char* kDefaultHotkey = "win+shift+q";

// An install that finished its first run before the new default existed, and
// never chose a hotkey, keeps the old default.
void seed_default_hotkey();
// Switches start at login on once; the marker is written first, so a failure
// to switch it on is not retried.
void seed_autostart();
// Adds the capture shortcut once.
void seed_capture_shortcut();

}  // namespace borvix::app
