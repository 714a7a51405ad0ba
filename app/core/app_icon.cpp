/*
 * Draws the icon pixel by pixel from signed distances to a rounded tile and a ring. Each distance
 * becomes a coverage from 0 to 1, which blends the colours and softens the edges.
 */
#include "app/core/app_icon.hpp"

#include <algorithm>
#include <cmath>

namespace borvix::app {

namespace {
// Coverage of a pixel by a shape whose signed distance is `d` (negative inside).
double coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }
}  // namespace

shell::IconImage draw_app_icon(std::uint32_t size) {
  shell::IconImage icon;
  icon.width = icon.height = size;
  icon.rgba.assign(std::size_t(size) * size * 4, 0);
  const double s = size;
  const double half = s / 2, radius = s * 0.22, c = half;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      // Distances are measured from the pixel's centre.
      const double px = x + 0.5, py = y + 0.5;
      // Rounded square.
      const double qx = std::max(std::abs(px - c) - (half - radius - 1), 0.0);
      // The extra 1 leaves a one-pixel transparent margin: at size 64 the tile's straight edge
      // lies 31 from the centre, not 32.
      const double qy = std::max(std::abs(py - c) - (half - radius - 1), 0.0);
      const double tile = std::hypot(qx, qy) - radius;
      // Ring in the middle.
      const double ring = std::abs(std::hypot(px - c, py - c) - s * 0.24) - s * 0.06;
      const double a_tile = coverage(tile), a_ring = coverage(ring) * a_tile;
      // #21c9f0 under white.
      const double r = 0x21 * (1 - a_ring) + 255 * a_ring;
      const double g = 0xc9 * (1 - a_ring) + 255 * a_ring;
      const double b = 0xf0 * (1 - a_ring) + 255 * a_ring;
      auto* p = &icon.rgba[(std::size_t(y) * size + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(r));
      p[1] = static_cast<std::uint8_t>(std::lround(g));
      p[2] = static_cast<std::uint8_t>(std::lround(b));
      // Only alpha carries the tile's coverage; the colour is not multiplied by it, so edge pixels
      // do not darken.
      p[3] = static_cast<std::uint8_t>(std::lround(a_tile * 255));
    }
  }
  return icon;
}

}  // namespace borvix::app
