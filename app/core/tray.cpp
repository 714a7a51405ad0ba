/*
 * Fills in the tray icon's configuration and turns its events into actions: the menu's open item
 * and a left click both lead to open_main_window, and the quit item asks the application to exit.
 * build_tray also records the icon and the hint item's id in HotkeyStatus, holding its mutex while
 * it does.
 */
#include "app/core/tray.hpp"

#include <fmt/format.h>

#include <memory>

#include "app/core/window_lifecycle.hpp"
#include "app/events/hotkey_status.hpp"

namespace borvix::app {

shell::TrayConfig tray_config(shell::AppHandle& app, const std::string& hotkey_text) {
  shell::TrayConfig config;
  config.id = kTrayId;
  config.icon = app.default_window_icon();
  config.tooltip = fmt::format("Borvix — {}", hotkey_text);
  // The hint's false makes it text only, so on_tray_menu_event needs no branch for it.
  config.menu = {
      {kTrayHintItem, fmt::format(kHintFormat, hotkey_text), false},
      {kTrayOpenItem, "Open Borvix", true},
      {kTrayQuitItem, "Quit Borvix", true},
  };
  // on_tray_icon_event opens the window on a left click; with the menu on that button too, one
  // click would do both.
  config.menu_on_left_click = false;
  config.on_menu_event = on_tray_menu_event;
  config.on_icon_event = on_tray_icon_event;
  return config;
}

TextResult<void> build_tray(shell::AppHandle& app, const std::string& hotkey_text) {
  auto icon = app.add_tray(tray_config(app, hotkey_text));
  if (!icon) return fail(icon.error());
  // Without a registered HotkeyStatus the icon still exists and the call succeeds; only the record
  // is skipped.
  if (auto status = app.try_state<HotkeyStatus>()) {
    std::lock_guard lock(status->hint_item_mutex);
    // The shell keeps the icon until the application ends; this handle does not own it.
    status->tray = std::shared_ptr<shell::TrayIcon>(*icon, [](shell::TrayIcon*) {});
    status->hint_item = kTrayHintItem;
  }
  return {};
}

void on_tray_menu_event(shell::AppHandle& app, const std::string& item_id) {
  if (item_id == kTrayQuitItem) {
    // The exit path runs on the loop's exit event; the process ends with 0.
    app.request_exit(0);
  } else if (item_id == kTrayOpenItem) {
    open_main_window(app);
  }
}

void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event) {
  // Pressing and releasing are separate states of a click, so acting on the release alone opens
  // the window once.
  if (event.kind == shell::TrayIconEvent::Kind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::MouseButtonState::Up)
    open_main_window(app);
}

}  // namespace borvix::app
