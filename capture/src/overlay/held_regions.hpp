#pragma once
// Regions kept with their pixels from one freeze to the next.
#include <array>
#include <cstdint>
#include <vector>

#include "borvix/capture/frame.hpp"
#include "borvix/capture/overlay/overlay_state.hpp"

namespace borvix::capture {

struct HeldRegion {
  RegionPicture picture;
  IRect rect;  // window pixels of the overlay it was held in, normalized
};

// Puts held rectangles back into a selection just reset for a new frame:
// the first four, moved (never resized) onto the window, the last one focused.
void seed_held_regions(SelectionState& s, const std::vector<IRect>& rects);

// Where the held pictures go in the held-pictures texture: cells as wide as
// the widest and as tall as the tallest picture, one column for a single
// picture and two otherwise.
struct HeldAtlasLayout {
  std::uint32_t width = 1, height = 1;
  std::vector<std::array<std::uint32_t, 2>> cells;  // per picture (at most four): cell origin
};
HeldAtlasLayout layout_held_atlas(const std::vector<const RegionPicture*>& pictures);

}  // namespace borvix::capture
