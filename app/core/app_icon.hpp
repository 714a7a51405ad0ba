#pragma once
// The application's own icon, used by the windows and the tray: drawn here at
// start-up rather than read from a file, so it can never be missing.
#include "borvix/shell/tray.hpp"

namespace borvix::app {

// A square RGBA icon of `size` pixels: a rounded tile in the default accent
// with a light ring, the mark of a capture.
shell::IconImage draw_app_icon(std::uint32_t size = 64);

}  // namespace borvix::app
