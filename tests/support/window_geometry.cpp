/*
 * Turns xdotool's text into numbers, giving nothing unless both labels and all four values are
 * found.
 */
#include "window_geometry.hpp"

#include <cstdio>

namespace borvix::testing {

std::optional<Geometry> parse_window_geometry(const std::string& out) {
  Geometry g;
  auto at = out.find("Position: ");
  auto size = out.find("Geometry: ");
  if (at == std::string::npos || size == std::string::npos) return std::nullopt;
  // %d accepts a sign, so "Position: -5,20" gives x -5 and y 20.
  if (std::sscanf(out.c_str() + at, "Position: %d,%d", &g.x, &g.y) != 2) return std::nullopt;
  if (std::sscanf(out.c_str() + size, "Geometry: %dx%d", &g.width, &g.height) != 2) return std::nullopt;
  return g;
}

}  // namespace borvix::testing
