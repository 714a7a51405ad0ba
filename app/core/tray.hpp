#pragma once
// The notification-area icon "tray" and its three-line menu: the hotkey hint
// (greyed), "Open Borvix" and "Quit Borvix". A left click opens the main
// window; the menu opens on the right button.
#include <string>

#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"
#include "borvix/shell/tray.hpp"

namespace borvix::app {

inline constexpr const char* kTrayId = "tray";
inline constexpr const char* kTrayHintItem = "hint";
inline constexpr const char* kTrayOpenItem = "open";
inline constexpr const char* kTrayQuitItem = "quit";

// The icon's configuration for the hotkey text setup resolved.
shell::TrayConfig tray_config(shell::AppHandle& app, const std::string& hotkey_text);

// Builds the icon (main thread) and records it and its hint item in
// HotkeyStatus, when that is registered. A failure fails setup.
TextResult<void> build_tray(shell::AppHandle& app, const std::string& hotkey_text);

void on_tray_menu_event(shell::AppHandle& app, const std::string& item_id);
void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event);

}  // namespace borvix::app
