#pragma once
// Changing the theme in force: the user's pick (`set_theme`) and the desktop
// switching between light and dark (`follow_desktop_theme`). Both hand the
// accent to the overlay, restyle the panel frame and tell every window
// "borvix://theme" with the id in force. Main thread.
#include <string_view>

#include "app/settings/settings_error.hpp"
#include "app/theme/themes.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// Sends the theme's accent to the capture thread; a refusal is logged.
void send_overlay_accent(const Theme& theme);

// Stores a theme of THEMES (exact id) and applies the theme in force.
SettingsResult<void> set_theme(shell::AppHandle& app, std::string_view id);

// The desktop is now dark (true) or light. Acts once per change however many
// windows report it; a paired theme moves to its partner, any other stays.
void follow_desktop_theme(shell::AppHandle& app, bool dark);

}  // namespace borvix::app
