#pragma once
// Windows live as long as the process: a close request is refused and the
// window hidden (the panel dismissed). Also what a later launch's arguments do.
#include <string>
#include <string_view>

#include "borvix/shell/app_handle.hpp"
#include "borvix/shell/single_instance.hpp"

namespace borvix::app {

// The window-event handler `setup_app` installs on each window; main thread.
void handle_window_event(shell::AppHandle& app, std::string_view label, const shell::WindowEvent& event);
// Installs `handle_window_event` on the window.
void install_window_event_handler(shell::AppHandle& app, shell::Window& window);

// Hides the window; "welcome" also marks the welcome as finished, "settings"
// also gives the capture hotkey back in case a recording was left open.
void hide_app_window(shell::AppHandle& app, std::string_view label);

// Posts `show_main_window`; any thread.
void open_main_window(shell::AppHandle& app);

// The single-instance callback: a later launch's arguments, on the main thread.
void handle_launch_arguments(shell::AppHandle& app, const shell::LaunchRequest& request);

// Checks and saves a link's sign-in token on the async runtime.
void spawn_accept_launch_link(shell::AppHandle& app, std::string link);

}  // namespace borvix::app
