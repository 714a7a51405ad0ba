#pragma once
// Displays as RandR 1.5 monitors on an xcb connection, else the root window.
#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/common/result.hpp"

namespace borvix::capture::x11 {

// The active monitors, each with the scale our GTK windows draw at, sorted
// primary first, then by x, then by y. A server without RandR monitors gives
// one display, the root window.
Result<std::vector<CaptureDisplay>, CaptureError> enumerate_xcb_displays(xcb_connection_t* conn, xcb_window_t root);

// The monitor containing the point, else the nearest one.
std::optional<std::uint32_t> display_nearest(const std::vector<CaptureDisplay>& displays, std::int32_t x,
                                             std::int32_t y);

}  // namespace borvix::capture::x11
