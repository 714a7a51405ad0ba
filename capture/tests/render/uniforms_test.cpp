/*
 * Checks how an OverlayScene and a rotation code are packed into the 156 floats of a Uniforms
 * block. Two tests flatten the whole block and compare it float by float, so a moved field or a
 * stray write shows up; the other two read named members to check rotation, the selection flag and
 * clamping. Each test builds its own scenes, so they can run in any order. A change to the layout
 * of Uniforms has to be carried into the size assertion, the expected table and the raw indices
 * together.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "borvix/capture/render/uniforms.hpp"

namespace borvix::capture::render {
namespace {

// Copies the bytes instead of casting the pointer, which keeps clear of aliasing rules. The
// assertion stops the build if Uniforms is no longer exactly 156 floats, that is 39 groups of
// four.
std::array<float, 156> floats_of(const Uniforms& u) {
  std::array<float, 156> f{};
  static_assert(sizeof(f) == sizeof(Uniforms));
  std::memcpy(f.data(), &u, sizeof(u));
  return f;
}

// Every field of a busy scene lands at its byte offset, nothing else is written.
TEST(OverlayUniforms, PacksEveryFieldAtItsOffset) {
  OverlayScene s;
  s.focused_index = 1;
  s.held_count = 1;
  // Two sources are filled although held_count is 1. Both appear in the expected block, so the
  // slots are copied whatever the count says.
  s.held_sources = {Vec4{1, 2, 3, 4}, Vec4{5, 6, 7, 8}, Vec4{}, Vec4{}};
  s.held_atlas_size = {300, 400, 0, 0};
  s.regions = {Rect{10, 20, 110, 120}, Rect{200, 210, 300, 310}, Rect{}, Rect{}};
  s.region_badges = {Rect{14, 24, 34, 44}, Rect{}, Rect{}, Rect{}};
  s.region_closes = {Rect{86, 24, 106, 44}, Rect{}, Rect{}, Rect{}};
  s.region_count = 2;
  s.cursor_viewport = {50, 60, 1920, 1080};
  s.focused_selection = Rect{200, 210, 300, 310};
  s.loupe = Loupe{55, 66, 80, 4};
  s.loupe_label = Rect{1, 2, 3, 4};
  s.swatch = Rect{5, 6, 7, 8};
  s.prompt = Rect{9, 10, 11, 12};
  s.caret = Rect{13, 14, 15, 16};
  s.selection_head = Rect{17, 18, 19, 20};
  s.selection_body = Rect{21, 22, 23, 24};
  s.selection_tail = Rect{25, 26, 27, 28};
  s.tier_pill = Rect{29, 30, 31, 32};
  s.tier_chevron = Rect{33, 34, 35, 36};
  s.copy_button = Rect{37, 38, 39, 40};
  s.tier_menu = Rect{41, 42, 43, 44};
  s.tier_chosen = Rect{45, 46, 47, 48};
  s.hovered = Rect{49, 50, 51, 52};
  s.dim = 0.5f;
  s.accent = {0.1f, 0.2f, 0.3f};
  s.border_width = 2;
  s.handle_half_size = 5;
  s.loupe_opacity = 0.25f;
  s.hovered_handle = 3;
  s.show_handles = true;

  // Four floats make one group. The first row is the unrotated transform, then offset, dim and
  // selection flag, then the selection, then border width, handle size, show flag and hovered
  // handle. The 0.82 after the accent is not set by this scene. The short row "2, 1, 1, 0" holds
  // the region count, focused index and held count.
  const std::array<float, 156> expected = {
      1, 0, 0, 1,           0, 0, 0.5f, 1,          200, 210, 300, 310,     2, 5, 1, 3,
      1, 2, 3, 4,           55, 66, 80, 4,          50, 60, 1920, 1080,     5, 6, 7, 8,
      0.1f, 0.2f, 0.3f, 0.82f, 0.25f, 0, 0, 0,      9, 10, 11, 12,          13, 14, 15, 16,
      29, 30, 31, 32,       33, 34, 35, 36,         41, 42, 43, 44,         45, 46, 47, 48,
      49, 50, 51, 52,       17, 18, 19, 20,         21, 22, 23, 24,         25, 26, 27, 28,
      37, 38, 39, 40,
      10, 20, 110, 120,     200, 210, 300, 310,     0, 0, 0, 0,             0, 0, 0, 0,
      14, 24, 34, 44,       0, 0, 0, 0,             0, 0, 0, 0,             0, 0, 0, 0,
      86, 24, 106, 44,      0, 0, 0, 0,             0, 0, 0, 0,             0, 0, 0, 0,
      2, 1, 1, 0,
      1, 2, 3, 4,           5, 6, 7, 8,             0, 0, 0, 0,             0, 0, 0, 0,
      300, 400, 0, 0};
  EXPECT_EQ(floats_of(pack_overlay_uniforms(s, 0)), expected);
}

TEST(OverlayUniforms, WarmUpSceneDimsEverythingAndDrawsNothing) {
  // Starts at zero, so each float not assigned below is required to be zero in the packed block.
  std::array<float, 156> expected{};
  expected[0] = 1;
  expected[3] = 1;
  expected[6] = 0.4f;  // dim; no selection
  // Indices are written as group start plus component: 12 + 3 is the last float of the fourth
  // group. Here -1 means none, since 0 would be a valid handle.
  expected[12 + 3] = -1;  // no hovered handle
  expected[32] = 0.13f;
  expected[33] = 0.79f;
  expected[34] = 0.94f;
  expected[35] = 0.82f;
  expected[36] = 1;  // loupe opacity
  expected[132 + 1] = -1;  // no focused index
  expected[152] = 1;
  expected[153] = 1;  // placeholder atlas size
  EXPECT_EQ(floats_of(pack_overlay_uniforms(warm_up_scene(), 0)), expected);
}

TEST(OverlayUniforms, RotationTable) {
  struct Case {
    std::uint8_t code;
    Vec4 transform;
    float ox, oy;
  };
  // A window point (u, v) maps to (x*u + z*v + ox, y*u + w*v + oy). For code 1 that gives (v, 1 -
  // u), so the window's top-left reads texture corner (0, 1) and its top-right reads (0, 0).
  for (const Case& c : {Case{0, {1, 0, 0, 1}, 0, 0}, Case{1, {0, -1, 1, 0}, 0, 1}, Case{2, {-1, 0, 0, -1}, 1, 1},
                        Case{3, {0, 1, -1, 0}, 1, 0}}) {
    Uniforms u = pack_overlay_uniforms(OverlayScene{}, c.code);
    EXPECT_EQ(u.uv_transform, c.transform) << int(c.code);
    EXPECT_EQ(u.uv_offset_dim.x, c.ox) << int(c.code);
    EXPECT_EQ(u.uv_offset_dim.y, c.oy) << int(c.code);
    // The window's top-left maps onto this texture corner.
    float tu = c.transform.x * 0 + c.transform.z * 0 + c.ox;
    // At the origin the matrix terms vanish, leaving the offset alone as the corner.
    float tv = c.transform.y * 0 + c.transform.w * 0 + c.oy;
    if (c.code == 2) {
      EXPECT_EQ(tu, 1);
      EXPECT_EQ(tv, 1);
    }
  }
}

TEST(OverlayUniforms, SelectionFlagAndClamps) {
  OverlayScene s;
  s.regions = {Rect{5, 5, 5, 50}, Rect{10, 10, 40, 40}, Rect{}, Rect{}};  // first degenerate
  s.region_count = 2;
  Uniforms u = pack_overlay_uniforms(s, 0);
  // The zero-width first region is ignored and the 30 by 30 second one raises the flag, so one
  // usable region within the count is enough.
  EXPECT_EQ(u.uv_offset_dim.w, 1.0f);
  // The selection comes from focused_selection, which is unset here, and not from the regions that
  // raised the flag.
  EXPECT_EQ(u.selection, Rect{});

  OverlayScene flat;
  flat.regions = {Rect{5, 5, 50, 5}, Rect{}, Rect{}, Rect{}};  // zero height only
  flat.region_count = 1;
  EXPECT_EQ(pack_overlay_uniforms(flat, 0).uv_offset_dim.w, 0.0f);

  OverlayScene beyond;  // a region past the count does not count
  beyond.regions = {Rect{}, Rect{10, 10, 40, 40}, Rect{}, Rect{}};
  beyond.region_count = 1;
  EXPECT_EQ(pack_overlay_uniforms(beyond, 0).uv_offset_dim.w, 0.0f);

  OverlayScene many;
  many.region_count = 6;
  many.held_count = 3;
  // The region count is capped at the 4 slots, so 6 becomes 4, and the held count at the resulting
  // region count: 3 fits under 4, but becomes 2 once there are only 2 regions.
  EXPECT_EQ(pack_overlay_uniforms(many, 0).region_meta, (Vec4{4, -1, 3, 0}));
  many.region_count = 2;
  EXPECT_EQ(pack_overlay_uniforms(many, 0).region_meta, (Vec4{2, -1, 2, 0}));

  // Opacity is clamped to the range 0 to 1; a value already inside it passes through unchanged.
  for (auto [in, out] : {std::pair{1.7f, 1.0f}, std::pair{-0.2f, 0.0f}, std::pair{0.6f, 0.6f}}) {
    OverlayScene f;
    f.loupe_opacity = in;
    EXPECT_EQ(pack_overlay_uniforms(f, 0).fade, (Vec4{out, 0, 0, 0}));
  }
}

}  // namespace
}  // namespace borvix::capture::render
