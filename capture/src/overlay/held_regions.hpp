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

// Whether a picture has pixels covering its whole size (B,G,R,A rows).
bool held_picture_usable(const RegionPicture& picture);

// Where the held pictures go in the held-pictures texture: cells as wide as
// the widest and as tall as the tallest picture, one column for a single
// picture and two otherwise.
struct HeldAtlasLayout {
  std::uint32_t width = 1, height = 1;
  std::vector<std::array<std::uint32_t, 2>> cells;  // per picture (at most four): cell origin
};
HeldAtlasLayout layout_held_atlas(const std::vector<const RegionPicture*>& pictures);

// The pictures shrunk by `scale` (below 1), each side at least 1 pixel, for an
// atlas that would not fit the device's textures otherwise. A picture whose
// pixels do not cover its size stays unusable (0 x 0).
std::vector<RegionPicture> shrink_held_pictures(const std::vector<const RegionPicture*>& pictures, double scale);

}  // namespace borvix::capture
