#pragma once
// What the core calls of subsystems that live outside app/core and that it
// cannot (or should not) link to directly: the result panel's window work, the
// settings and theme side, desktop integration, sign-in and the update check.
// app/main fills these once before the event loop starts, with the real
// operations; a hook left empty is a step whose subsystem is not in this build,
// and the core skips it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/core/proxy_guard.hpp"
#include "borvix/capture/submission.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

using capture::ScreenRect;

struct CoreHooks {
  // Result panel.
  std::function<void(shell::AppHandle&, shell::Window& panel, ScreenRect selection)> show_panel;
  std::function<void(shell::AppHandle&, shell::Window& panel)> unpark_panel;
  // Hides `window`, tells the pages "borvix://dismissed" and closes the open conversation.
  std::function<void(shell::AppHandle&, shell::Window& window)> dismiss_panel;
  std::function<void(shell::Window& panel, bool exclude)> set_panel_capture_exclusion;
  std::function<void(bool floats)> set_panel_floats;  // PANEL_FLOATS
  std::function<void(shell::AppHandle&)> init_native_corners;
  std::function<void(shell::AppHandle&, std::uint8_t percent)> resize_windows_to_scale;
  // The closure `resize_panel` posts.
  std::function<void(shell::AppHandle&, double css_height)> apply_panel_height;

  // Settings and appearance.
  std::function<void(shell::AppHandle&, bool dark)> follow_desktop_theme;
  std::function<void(std::uint8_t scheme)> set_desktop_scheme;  // DESKTOP_SCHEME: 0, 1 dark, 2 light
  // Starts following the desktop's own light/dark setting (main thread, once).
  std::function<void(shell::AppHandle&)> watch_desktop_scheme;
  std::function<std::uint8_t()> load_ui_scale;
  std::function<void(std::uint8_t percent)> set_ui_scale_percent;  // UI_SCALE_PERCENT
  // The accent of the theme in force, as red, green and blue fractions.
  std::function<std::array<float, 3>(shell::AppHandle&)> theme_accent_in_force;

  // Desktop integration and updates.
  std::function<bool()> autostart_registered;
  std::function<bool(bool on)> apply_autostart;
  std::function<bool(bool on)> apply_capture_shortcut;
  std::function<std::optional<std::filesystem::path>()> capture_shortcut_path;
  std::function<std::string()> report_diagnostics_text;
  std::function<void(shell::AppHandle&)> spawn_startup_update_check;

  // Sign-in and the service client.
  // Checks and saves a link's token, to its end (blocking the caller).
  std::function<void(shell::AppHandle&, const std::string& link)> accept_sign_in_link;
  std::function<void(shell::AppHandle&, bool show_welcome)> forget_sign_in;
  std::function<void(shell::AppHandle&, const std::string& token)> build_transport;

  // The local development proxy: starts it when the API base is on this
  // machine, holding it in the guard (registered already) from the moment
  // the process exists.
  std::function<void(const std::optional<std::filesystem::path>& logs_dir, const std::string& api_base,
                     ProxyGuard& guard)>
      launch_local_proxy;
};

// Replaces the hooks (start-up, tests).
void set_core_hooks(CoreHooks hooks);
// A copy of the hooks in force.
CoreHooks core_hooks();

}  // namespace borvix::app
