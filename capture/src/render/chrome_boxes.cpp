/*
 * Turns a frame's uniforms into whole-pixel boxes that cover what gets drawn, with separate
 * builders for chrome and for regions. Each builder feeds float rectangles to a local Collector,
 * which grows them, rounds them outwards and clips them to the window, and then returns its list
 * unmerged, so boxes may overlap. The bounding_box overloads fold such boxes into one. No state is
 * kept between calls.
 */
#include "render/chrome_boxes.hpp"

#include <algorithm>
#include <cmath>

namespace borvix::capture::render {
namespace {

// Shapes are antialiased over one pixel beyond their edge; two keeps every
// partly covered pixel centre inside.
constexpr float SMOOTHING = 2.0f;

struct Collector {
  std::uint32_t width, height;
  std::vector<PixelBox> boxes;

  void add(float left, float top, float right, float bottom) {
    // Written as a negated comparison so that a NaN edge is rejected too, before it reaches the
    // integer casts.
    if (!(right > left) || !(bottom > top)) return;
    // Rounding goes outwards: edges 10.3 and 20.2 become 10 and 21, a box 11 pixels wide. Doubles
    // hold the 32-bit window sizes exactly, which floats would not.
    const double l = std::max(0.0, std::floor(static_cast<double>(left)));
    const double t = std::max(0.0, std::floor(static_cast<double>(top)));
    const double r = std::min(static_cast<double>(width), std::ceil(static_cast<double>(right)));
    const double b = std::min(static_cast<double>(height), std::ceil(static_cast<double>(bottom)));
    // Clipping can turn a valid rectangle inside out. In an 800 pixel wide window, edges 850 and
    // 900 give l = 850 and r = 800, so the box is dropped.
    if (!(r > l) || !(b > t)) return;
    boxes.push_back(PixelBox{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                             static_cast<std::int32_t>(r - l), static_cast<std::int32_t>(b - t)});
  }
  void add(const Rect& r, float grow) {
    // Tested before growing, since adding a margin of 2 to an absent, zero-sized rectangle would
    // produce a box 4 pixels wide.
    if (r.degenerate()) return;
    add(r.left - grow, r.top - grow, r.right + grow, r.bottom + grow);
  }
};

}  // namespace

std::vector<PixelBox> chrome_boxes(const Uniforms& u, std::uint32_t width, std::uint32_t height) {
  Collector c{width, height, {}};
  if (u.uv_offset_dim.w > 0.5f) {
    if (u.metrics.z > 0.5f) {
      // Handles sit on the corners and edge midpoints only.
      const Rect& s = u.selection;
      const float reach = u.metrics.y + SMOOTHING;
      for (float x : {s.left, (s.left + s.right) * 0.5f, s.right})
        for (float y : {s.top, (s.top + s.bottom) * 0.5f, s.bottom}) c.add(x - reach, y - reach, x + reach, y + reach);
    }
    // The cast truncates and the clamp keeps the index of the loop below at 3 or less, whatever
    // the uniform holds.
    const int count = std::clamp(static_cast<int>(u.region_meta.x), 0, 4);
    for (int i = 0; i < count; ++i) {
      c.add(u.region_badge[i], SMOOTHING);
      c.add(u.region_close[i], SMOOTHING);
    }
  }
  const float opacity = u.fade.x;
  if (u.loupe.z > 0 && opacity > 0) {
    const float r = u.loupe.z + SMOOTHING;
    c.add(u.loupe.x - r, u.loupe.y - r, u.loupe.x + r, u.loupe.y + r);
  }
  c.add(u.loupe_label, SMOOTHING);
  c.add(u.swatch, 0);
  // The selection parts and the caret count only while the prompt itself has an area, so stale
  // rectangles left in them add no boxes.
  if (!u.prompt.degenerate()) {
    c.add(u.prompt, SMOOTHING);
    c.add(u.selection_head, 0);
    c.add(u.selection_body, 0);
    c.add(u.selection_tail, 0);
    c.add(u.caret, 0);
  }
  if (!u.tier_pill.degenerate()) {
    c.add(u.tier_pill, SMOOTHING);
    c.add(u.tier_chevron, 0);
  }
  c.add(u.copy_button, SMOOTHING);
  if (!u.tier_menu.degenerate()) {
    c.add(u.tier_menu, SMOOTHING);
    c.add(u.tier_chosen, SMOOTHING);
  }
  c.add(u.hovered, SMOOTHING);
  return c.boxes;
}

std::optional<PixelBox> bounding_box(const std::optional<PixelBox>& a, const std::optional<PixelBox>& b) {
  if (!a) return b;
  if (!b) return a;
  // Sums are taken in 64 bits so that x + width cannot overflow. Boxes at x 10 with width 20 and x
  // 25 with width 10 give l = 10 and r = 35, so a width of 25.
  const std::int64_t l = std::min(a->x, b->x), t = std::min(a->y, b->y);
  const std::int64_t r = std::max<std::int64_t>(std::int64_t{a->x} + a->width, std::int64_t{b->x} + b->width);
  const std::int64_t btm = std::max<std::int64_t>(std::int64_t{a->y} + a->height, std::int64_t{b->y} + b->height);
  return PixelBox{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r - l),
                  static_cast<std::int32_t>(btm - t)};
}

std::optional<PixelBox> bounding_box(const std::vector<PixelBox>& boxes) {
  std::optional<PixelBox> out;
  // An empty optional acts as the neutral start value: the first box replaces it, and an empty
  // list returns it unchanged.
  for (const PixelBox& b : boxes) out = bounding_box(out, b);
  return out;
}

std::vector<PixelBox> region_boxes(const Uniforms& u, std::uint32_t width, std::uint32_t height) {
  Collector c{width, height, {}};
  if (!(u.uv_offset_dim.w > 0.5f)) return c.boxes;
  const int count = std::clamp(static_cast<int>(u.region_meta.x), 0, 4);
  // Held borders are drawn twice as thick.
  const float reach = std::max(u.metrics.x, 0.0f) * 2.0f + SMOOTHING;
  // With metrics.x at 3 the reach is 3 * 2 + 2 = 8, so a region from 100 to 200 gives a box from
  // 92 to 208 before clipping.
  for (int i = 0; i < count; ++i) c.add(u.regions[i], reach);
  return c.boxes;
}

}  // namespace borvix::capture::render
