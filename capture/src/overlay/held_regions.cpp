/*
 * Carries regions across a freeze: rectangles return to the selection, while their pictures are
 * placed on a grid for one shared texture. A caller lays the grid out first and, if it exceeds the
 * device's limit, shrinks the pictures and lays them out again. A picture is identified by its
 * index throughout, so order is kept and unusable pictures still take up a place.
 */
#include "overlay/held_regions.hpp"

#include <algorithm>
#include <cmath>

#include "borvix/client/picture.hpp"
#include "overlay/selection_model.hpp"

namespace borvix::capture {

void seed_held_regions(SelectionState& s, const std::vector<IRect>& rects) {
  const std::size_t k = std::min(rects.size(), MAX_REGIONS);
  if (k == 0) return;
  s.regions.clear();
  s.held_slots.clear();
  for (std::size_t i = 0; i < k; ++i) {
    s.regions.push_back(shift_onto_window(rects[i], s.bounds));
    s.held_slots.push_back(i);
  }
  s.held = k;
  s.focused = k - 1;
  s.drag = Drag{DragKind::Settled};
}

bool held_picture_usable(const RegionPicture& p) {
  // Widening to 64 bits before multiplying keeps width * height * 4 from wrapping in 32-bit
  // arithmetic.
  return p.width > 0 && p.height > 0 && p.pixels.size() >= std::uint64_t{p.width} * p.height * 4;
}

HeldAtlasLayout layout_held_atlas(const std::vector<const RegionPicture*>& pictures) {
  HeldAtlasLayout out;
  const std::size_t n = std::min<std::size_t>(pictures.size(), 4);
  if (n == 0) return out;
  std::uint32_t cw = 1, ch = 1;
  for (std::size_t i = 0; i < n; ++i) {
    cw = std::max(cw, pictures[i]->width);
    ch = std::max(ch, pictures[i]->height);
  }
  const std::uint32_t columns = n == 1 ? 1 : 2;
  // Rounds up, so three pictures in two columns need (3 + 1) / 2 = 2 rows.
  const std::uint32_t rows = static_cast<std::uint32_t>((n + columns - 1) / columns);
  out.width = columns * cw;
  out.height = rows * ch;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t col = n == 1 ? 0 : static_cast<std::uint32_t>(i % 2);
    std::uint32_t row = n == 1 ? 0 : static_cast<std::uint32_t>(i / 2);
    out.cells.push_back({col * cw, row * ch});
  }
  return out;
}

std::vector<RegionPicture> shrink_held_pictures(const std::vector<const RegionPicture*>& pictures, double scale) {
  std::vector<RegionPicture> out;
  for (const RegionPicture* p : pictures) {
    RegionPicture& small = out.emplace_back();
    small.display = p->display;
    // The empty entry was already appended, so skipping here keeps the result's indices equal to
    // the input's.
    if (!held_picture_usable(*p)) continue;
    const std::uint64_t bytes = std::uint64_t{p->width} * p->height * 4;
    const auto side = [scale](std::uint32_t v) {
      return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::floor(v * scale)), 1, v);
    };
    const std::uint32_t w = side(p->width), h = side(p->height);
    auto pixels = client::downscale_box(client::BgraImage{p->pixels.data(), bytes, p->width, p->height}, w, h);
    if (!pixels) continue;
    small.pixels = std::move(*pixels);
    small.width = w;
    small.height = h;
  }
  return out;
}

}  // namespace borvix::capture
