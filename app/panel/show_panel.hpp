#pragma once
#include "app/panel/panel_geometry.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// Main thread. Unparks the panel, resets its size, places it beside the
// selection (centred on its monitor for an empty one), shows it, brings it
// forward and re-applies its taskbar entry.
void show_panel(shell::AppHandle& app, shell::Window& panel, ScreenRect selection);

}  // namespace borvix::app
