#pragma once
// Where a frame's chrome can touch pixels. The backdrop is drawn once without
// chrome over the whole window and again with it only inside these boxes:
// outside them every chrome term of the program is exactly zero, and on a
// software rasteriser the chrome terms are most of the cost.
#include <cstdint>
#include <vector>

#include "borvix/capture/render/uniforms.hpp"

namespace borvix::capture::render {

struct PixelBox {
  std::int32_t x = 0, y = 0;  // top-left, window pixels
  std::int32_t width = 0, height = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Boxes clipped to the window; empty ones are left out.
std::vector<PixelBox> chrome_boxes(const Uniforms& u, std::uint32_t width, std::uint32_t height);

}  // namespace borvix::capture::render
