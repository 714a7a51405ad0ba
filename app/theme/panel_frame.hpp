#pragma once
// The result panel's native frame (rounded corners, an outline in the theme's
// --edge colour) and NATIVE_CORNERS, whether the system accepted it.
//
// X11 window managers offer no such request, so `frame_panel` answers false,
// NATIVE_CORNERS is false and the panel page draws its own corners.
#include "app/theme/themes.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

bool frame_panel(shell::Window& panel, const Theme& theme);

// Once per process, on the main thread: false without a "panel" window, else
// `frame_panel` with the theme in force. Later calls return at once.
void init_native_corners(shell::AppHandle& app);
// NATIVE_CORNERS, initialised first when it is not yet.
bool native_corners(shell::AppHandle& app);

// `frame_panel` again, only when NATIVE_CORNERS is true and the panel exists.
void restyle_panel_frame(shell::AppHandle& app, const Theme& theme);

}  // namespace borvix::app
