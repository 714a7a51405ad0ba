#pragma once
// Where a window sits on screen, as xdotool reports it.
#include <optional>
#include <string>

namespace borvix::testing {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Reads the first "Position: X,Y" and "Geometry: WxH" of `xdotool getwindowgeometry`'s output.
std::optional<Geometry> parse_window_geometry(const std::string& xdotool_output);

}  // namespace borvix::testing
