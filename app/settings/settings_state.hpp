#pragma once
// The settings-state document: the one JSON object every window reads at start
// and the main window re-reads on "borvix://settings-changed" and
// "borvix://theme". Built fresh on every call (every file read again); keys in
// ascending order; it never fails.
#include <nlohmann/json.hpp>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr const char* kAutostartLabel = "Start at login";
inline constexpr const char* kCaptureShortcutWhere = "applications menu";
inline constexpr const char* kPanelScreenshotCost =
    "While this is on, Borvix takes the panel off the screen for the moment of each capture, so it still never "
    "appears in your own captures.";

// Main thread.
nlohmann::json settings_state(shell::AppHandle& app);

// The token or its standing changed: the main window is told to read the
// document again, and the capture thread whether captures may be sent. Any thread.
void broadcast_account_change(shell::AppHandle& app);

}  // namespace borvix::app
