/*
 * Computes on the CPU the colour each overlay pixel should have, so rendered output can be
 * compared with it. reference_backdrop takes the packed uniforms and paints one pixel back to
 * front, each layer mixing over the colour left by the one before, so the order of its blocks is
 * part of the result. The helpers above it turn a rectangle into a coverage from 0 to 1 or a yes
 * or no, and a rectangle without width stands for an element that is not shown. reference_text
 * then blends white glyphs over a whole finished float image.
 */
#include "backdrop_reference.hpp"

#include <algorithm>
#include <cmath>

namespace borvix::capture::render::testing {
namespace {

using V2 = std::array<float, 2>;

constexpr float CHIP_ALPHA = 0.9f;
constexpr Rgb CHIP_EDGE{0.45f, 0.45f, 0.48f};
constexpr float HELD_BORDER_SCALE = 2.0f;
constexpr Rgb HELD_TINT{1.0f, 0.72f, 0.22f};
constexpr float HELD_TINT_MIX = 0.55f;
constexpr Rgb INK{0.05f, 0.05f, 0.07f};
constexpr Rgb GROUND{0.04f, 0.045f, 0.06f};
constexpr Rgb QUIET_EDGE{0.42f, 0.46f, 0.53f};
constexpr Rgb PILL_GROUND{0.13f, 0.14f, 0.17f};
constexpr Rgb LIGHT_INK{0.86f, 0.89f, 0.94f};
constexpr Rgb WHITE{1, 1, 1};
constexpr Rgb BLACK{0, 0, 0};

Rgb mix(const Rgb& a, const Rgb& b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}
Rgb scale(const Rgb& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// e0 and e1 must differ, or the division fails; the calls here keep them 1 or 2 apart.
float smoothstep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Tests the width alone, which is enough for an all-zero Rect. chevron_coverage divides by the
// height as well and checks both sides itself.
bool degenerate(const Rect& r) { return r.right <= r.left; }
// Half-open, so a rect from 20 to 150 takes the pixels 20 to 149, whose centres lie at .5, and
// touching rects never share one.
bool contains(const Rect& r, V2 p) { return r.left <= p[0] && p[0] < r.right && r.top <= p[1] && p[1] < r.bottom; }
Rect grow(const Rect& r, float w) { return {r.left - w, r.top - w, r.right + w, r.bottom + w}; }
// A rect no wider than 2w ends up without width; shape then gives 0, and an outline taken as full
// minus inset fills it.
Rect inset(const Rect& r, float w) { return {r.left + w, r.top + w, r.right - w, r.bottom - w}; }

// Signed distance to the outline: negative inside, 0 on it, positive outside, with q measured from
// the centre. For half {10, 5} and radius 2, q {10, 0} gives dx 2, dy -3, and 2 + 0 - 2 = 0.
float rounded_box(V2 q, V2 half, float radius) {
  float dx = std::fabs(q[0]) - half[0] + radius, dy = std::fabs(q[1]) - half[1] + radius;
  float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
  return outside + std::min(std::max(dx, dy), 0.0f) - radius;
}

// Fades from 1 to 0 over the two pixels around the outline: half a pixel inside a straight edge t
// is 0.25 and the coverage about 0.84.
float shape(V2 p, const Rect& r, float radius_cap, bool sheet) {
  if (degenerate(r)) return 0;
  V2 c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  V2 h{(r.right - r.left) / 2, (r.bottom - r.top) / 2};
  float radius = sheet ? std::min(radius_cap, std::min(h[0], h[1])) : std::min(6.0f, h[1]);
  return 1 - smoothstep(-1, 1, rounded_box({p[0] - c[0], p[1] - c[1]}, h, radius));
}
float pill_shape(V2 p, const Rect& r) { return shape(p, r, 0, false); }
float sheet_shape(V2 p, const Rect& r, float radius) { return shape(p, r, radius, true); }

float pill_ring(V2 p, const Rect& r, float width) {
  if (degenerate(r)) return 0;
  V2 c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  V2 h{(r.right - r.left) / 2, (r.bottom - r.top) / 2};
  float d = rounded_box({p[0] - c[0], p[1] - c[1]}, h, std::min(6.0f, h[1]));
  return std::max((1 - smoothstep(-1, 1, d)) - (1 - smoothstep(-1, 1, d + width)), 0.0f);
}

// A filled triangle with its base on top, narrowing to a point at the bottom; up mirrors v. The
// smaller of the distances to a slanted side, measured across, and to the base, plus half a pixel,
// softens those edges.
float chevron_coverage(V2 p, const Rect& r, bool up) {
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  float half = (r.right - r.left) / 2, height = r.bottom - r.top, cx = (r.left + r.right) / 2;
  float v = (p[1] - r.top) / height;
  if (up) v = 1 - v;
  if (v < 0 || v > 1) return 0;
  return std::clamp(std::min(((1 - v) - std::fabs(p[0] - cx) / half) * half, v * height) + 0.5f, 0.0f, 1.0f);
}

// Handles: (kind, index), kind 0 none, 1 outline, 2 centre.
std::pair<int, int> handle_at(V2 p, const Rect& s, float half, float outline) {
  // A later match overwrites an earlier one, so where handles overlap the last in row order shows.
  std::pair<int, int> result{0, -1};
  const float xs[3] = {s.left, (s.left + s.right) / 2, s.right};
  const float ys[3] = {s.top, (s.top + s.bottom) / 2, s.bottom};
  const int ids[3][3] = {{0, 1, 2}, {7, -1, 3}, {6, 5, 4}};
  // Midpoints need a side longer than six half sizes: at half 5, a side of exactly 30 has none.
  const bool mid_col = s.right - s.left > half * 6, mid_row = s.bottom - s.top > half * 6;
  for (int row = 0; row < 3; ++row) {
    if (row == 1 && !mid_row) continue;
    for (int col = 0; col < 3; ++col) {
      if (col == 1 && !mid_col) continue;
      if (ids[row][col] < 0) continue;
      float dx = std::fabs(p[0] - xs[col]), dy = std::fabs(p[1] - ys[row]);
      if (dx <= half && dy <= half) {
        result = {dx <= half - outline && dy <= half - outline ? 2 : 1, ids[row][col]};
      }
    }
  }
  return result;
}

}  // namespace

Rgb Image::rgb(std::int64_t x, std::int64_t y) const {
  // Clamping repeats the edge pixels, which the loupe relies on when it looks past the window's
  // edge.
  x = std::clamp<std::int64_t>(x, 0, width - 1);
  y = std::clamp<std::int64_t>(y, 0, height - 1);
  const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
  return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
}

Rgb reference_backdrop(const Uniforms& u, const Image& frame, const Image& held, std::uint32_t x, std::uint32_t y) {
  const V2 p{x + 0.5f, y + 0.5f};
  const Rgb acc{u.accent.x, u.accent.y, u.accent.z};
  const float dim = u.uv_offset_dim.z;
  const float border = u.metrics.x;
  const float weight = std::max(1.0f, border * 0.5f);
  // Rotation 0 with the window the texture's size: pixel centres hit texel centres.
  auto window_pixel = [&](V2 at) { return frame.rgb(static_cast<std::int64_t>(std::floor(at[0])),
                                                    static_cast<std::int64_t>(std::floor(at[1]))); };
  Rgb rgb = frame.rgb(x, y);

  if (u.uv_offset_dim.w > 0.5f) {
    const int count = static_cast<int>(u.region_meta.x);
    const int held_count = static_cast<int>(u.region_meta.z);
    bool inside = false, on_border = false, held_border = false;
    // Every region is looked at before painting, because a pixel inside one may lie on another's
    // border, and inside wins: the border is drawn only where no region covers the pixel.
    for (int i = 0; i < count; ++i) {
      const Rect& r = u.regions[i];
      if (degenerate(r)) continue;
      float b = i < held_count ? border * HELD_BORDER_SCALE : border;
      if (contains(r, p)) inside = true;
      if (contains(grow(r, b), p)) {
        on_border = true;
        if (i < held_count) held_border = true;
      }
    }
    bool on_held = false;
    std::int64_t hx = 0, hy = 0;
    for (int i = 0; i < held_count; ++i) {
      const Rect& r = u.regions[i];
      if (degenerate(r)) continue;
      if (contains(r, p)) {
        const Vec4& src = u.held_src[i];
        const float shrink = u.held_atlas.z > 0 ? u.held_atlas.z : 1.0f;
        // Position in the region, scaled to atlas texels and clamped to the last one, so a region
        // larger than its picture repeats the final row and column. With left 30 and shrink 0.5, x
        // 69.5 gives 19.75, texel 19.
        hx = static_cast<std::int64_t>(src.x + std::clamp((p[0] - r.left) * shrink, 0.0f, std::max(src.z - 1, 0.0f)));
        hy = static_cast<std::int64_t>(src.y + std::clamp((p[1] - r.top) * shrink, 0.0f, std::max(src.w - 1, 0.0f)));
        on_held = true;
      }
    }
    if (on_held) {
      rgb = held.rgb(hx, hy);
    } else if (!inside) {
      rgb = scale(rgb, dim);
    }
    if (on_border && !inside) rgb = held_border ? mix(acc, HELD_TINT, HELD_TINT_MIX) : acc;
    if (u.metrics.z > 0.5f) {
      auto [kind, index] = handle_at(p, u.selection, u.metrics.y, std::max(1.0f, border));
      if (kind == 2) rgb = std::fabs(index - u.metrics.w) < 0.5f ? mix(acc, WHITE, 0.45f) : acc;
      if (kind == 1) rgb = INK;
    }
    const int focused = static_cast<int>(u.region_meta.y);
    for (int i = 0; i < count; ++i) {
      if (!degenerate(u.region_badge[i])) {
        float s = pill_shape(p, u.region_badge[i]);
        rgb = mix(rgb, INK, s * CHIP_ALPHA);
        if (i == focused) rgb = mix(rgb, acc, s * CHIP_ALPHA * 0.85f);
      }
      if (!degenerate(u.region_close[i])) {
        rgb = mix(rgb, INK, pill_shape(p, u.region_close[i]) * CHIP_ALPHA);
        rgb = mix(rgb, CHIP_EDGE, pill_ring(p, u.region_close[i], 1.5f) * CHIP_ALPHA);
      }
    }
  } else {
    rgb = scale(rgb, dim);
  }

  const float opacity = u.fade.x;
  if (u.loupe.z > 0 && opacity > 0) {
    const float radius = u.loupe.z;
    const float dist = std::hypot(p[0] - u.loupe.x, p[1] - u.loupe.y);
    if (dist <= radius) {
      const float zoom = u.loupe.w;
      const V2 cursor{u.cursor_viewport.x, u.cursor_viewport.y};
      // The loupe's centre shows the cursor and each step from it counts 1/zoom: 8 pixels to the
      // right at zoom 4 is 2 window pixels.
      const V2 source{cursor[0] + (p[0] - u.loupe.x) / zoom, cursor[1] + (p[1] - u.loupe.y) / zoom};
      const V2 cell{std::floor(source[0]), std::floor(source[1])};
      const V2 frac{source[0] - cell[0], source[1] - cell[1]};
      Rgb magnified = window_pixel({cell[0] + 0.5f, cell[1] + 0.5f});
      // A grid line is one screen pixel, 1/zoom of a cell, along its left and top sides; below
      // zoom 4 it is left out.
      if (zoom >= 4 && (frac[0] < 1 / zoom || frac[1] < 1 / zoom)) magnified = mix(magnified, BLACK, 0.35f);
      const float edge = 1.5f / zoom;
      const bool near_edge = frac[0] <= edge || frac[0] >= 1 - edge || frac[1] <= edge || frac[1] >= 1 - edge;
      if (cell[0] == std::floor(cursor[0]) && cell[1] == std::floor(cursor[1]) && near_edge) magnified = acc;
      // The rim comes last, so it covers the grid and the outline of the cursor's cell.
      if (dist > radius - border * 1.5f) magnified = acc;
      rgb = mix(rgb, magnified, (1 - smoothstep(radius - 1, radius, dist)) * opacity);
    }
  }
  rgb = mix(rgb, INK, pill_shape(p, u.loupe_label) * u.accent.w * opacity);
  if (!degenerate(u.swatch) && contains(u.swatch, p)) {
    rgb = mix(rgb, window_pixel({std::floor(u.cursor_viewport.x) + 0.5f, std::floor(u.cursor_viewport.y) + 0.5f}),
              opacity);
  }

  if (!degenerate(u.prompt)) {
    const float coverage = pill_shape(p, u.prompt);
    rgb = mix(rgb, GROUND, coverage);
    // The caret's rect doubles as the focus flag: without a caret the border is the quiet one.
    const bool focused = !degenerate(u.caret);
    rgb = mix(rgb, focused ? acc : QUIET_EDGE, std::clamp(coverage - pill_shape(p, inset(u.prompt, weight)), 0.0f, 1.0f));
    for (const Rect* band : {&u.selection_head, &u.selection_body, &u.selection_tail}) {
      if (!degenerate(*band) && contains(*band, p)) {
        rgb = mix(rgb, acc, 0.34f);
        // Stops at the first band, so a pixel is tinted once.
        break;
      }
    }
    if (focused && contains(u.caret, p)) rgb = acc;
  }

  const bool open = !degenerate(u.tier_menu);
  if (!degenerate(u.tier_pill)) {
    const float coverage = pill_shape(p, u.tier_pill);
    rgb = mix(rgb, PILL_GROUND, coverage);
    rgb = mix(rgb, acc, coverage * 0.22f);
    if (open) rgb = mix(rgb, acc, std::clamp(coverage - pill_shape(p, inset(u.tier_pill, weight)), 0.0f, 1.0f));
    rgb = mix(rgb, LIGHT_INK, chevron_coverage(p, u.tier_chevron, open));
  }

  if (!degenerate(u.copy_button)) {
    const Rect& b = u.copy_button;
    const float face = pill_shape(p, b);
    rgb = mix(rgb, GROUND, face);
    rgb = mix(rgb, QUIET_EDGE, std::clamp(face - pill_shape(p, inset(b, weight)), 0.0f, 1.0f));
    const float side = b.right - b.left, sheet = 0.40f * side, radius = std::max(1.5f, 0.06f * side);
    const Rect back{b.left + 0.38f * side, b.top + 0.20f * side, b.left + 0.38f * side + sheet,
                    b.top + 0.20f * side + sheet};
    rgb = mix(rgb, LIGHT_INK,
              std::clamp(sheet_shape(p, back, radius) - sheet_shape(p, inset(back, weight), radius), 0.0f, 1.0f));
    // The front sheet is filled before it is outlined, to hide the part of the back one beneath
    // it. A 25 pixel button gives sheets of 10, the back at (9.5, 5) and the front at (5.5, 9).
    const Rect front{b.left + 0.22f * side, b.top + 0.36f * side, b.left + 0.22f * side + sheet,
                     b.top + 0.36f * side + sheet};
    rgb = mix(rgb, GROUND, sheet_shape(p, front, radius));
    rgb = mix(rgb, LIGHT_INK,
              std::clamp(sheet_shape(p, front, radius) - sheet_shape(p, inset(front, weight), radius), 0.0f, 1.0f));
  }

  // Drawn after the prompt, the pill and the copy button so that it covers them; only the hover
  // highlight goes on top.
  if (open) {
    const float coverage = pill_shape(p, u.tier_menu);
    rgb = mix(rgb, GROUND, coverage);
    rgb = mix(rgb, acc, pill_shape(p, u.tier_chosen) * 0.30f);
    rgb = mix(rgb, QUIET_EDGE, std::clamp(coverage - pill_shape(p, inset(u.tier_menu, weight)), 0.0f, 1.0f));
  }
  return mix(rgb, WHITE, pill_shape(p, u.hovered) * 0.10f);
}

void reference_text(std::vector<float>& rgb, std::uint32_t width, std::span<const GlyphQuad> quads,
                    const GlyphAtlasImage& atlas) {
  const std::uint32_t height = static_cast<std::uint32_t>(rgb.size() / 3 / width);
  for (const GlyphQuad& q : quads) {
    for (std::uint32_t dy = 0; dy < static_cast<std::uint32_t>(q.height); ++dy) {
      for (std::uint32_t dx = 0; dx < static_cast<std::uint32_t>(q.width); ++dx) {
        const std::int64_t x = static_cast<std::int64_t>(q.x) + dx, y = static_cast<std::int64_t>(q.y) + dy;
        // Glyphs hanging over the window's edge are clipped, not wrapped into the next row.
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const std::size_t texel = static_cast<std::size_t>(q.atlas_y + dy) * atlas.font.atlas_width +
                                  static_cast<std::size_t>(q.atlas_x + dx);
        const float coverage = atlas.pixels[texel] / 255.0f;
        if (coverage <= 0) continue;
        const float a = q.alpha * coverage;
        float* px = &rgb[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3];
        for (int c = 0; c < 3; ++c) px[c] = px[c] * (1 - a) + a;
      }
    }
  }
}

}  // namespace borvix::capture::render::testing
