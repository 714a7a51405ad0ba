#pragma once
// Where a frame's regions and chrome can touch pixels. The backdrop is drawn
// dimmed over the whole window, then again with regions only inside the region
// boxes and with everything only inside the chrome boxes: outside them those
// terms of the program change nothing, and on a software rasteriser they are
// most of its cost.
#include <cstdint>
#include <optional>
#include <vector>

#include "borvix/capture/render/surface.hpp"
#include "borvix/capture/render/uniforms.hpp"

namespace borvix::capture::render {

// The smallest box holding all of `boxes` (none when there are none).
std::optional<PixelBox> bounding_box(const std::vector<PixelBox>& boxes);
std::optional<PixelBox> bounding_box(const std::optional<PixelBox>& a, const std::optional<PixelBox>& b);

// Boxes clipped to the window; empty ones are left out.
std::vector<PixelBox> chrome_boxes(const Uniforms& u, std::uint32_t width, std::uint32_t height);

// Where the regions and their borders can touch pixels; everywhere else the
// frame is only dimmed. Empty when the frame has no selection.
std::vector<PixelBox> region_boxes(const Uniforms& u, std::uint32_t width, std::uint32_t height);

}  // namespace borvix::capture::render
