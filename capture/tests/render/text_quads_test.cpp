#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "borvix/capture/render/text_uniforms.hpp"

namespace borvix::capture::render {
namespace {

// A tiny hand-made font: "a" drawable, " " empty, "b" with a fractional advance.
OverlayFont tiny_font() {
  OverlayFont f;
  f.ascent = 10.4f;
  f.line_height = 13;
  f.atlas_width = 1024;
  f.atlas_height = 32;
  f.glyphs[U'a'] = GlyphEntry{1, 1, 5, 7, 1, -7, 6.5f};
  f.glyphs[U'b'] = GlyphEntry{7, 1, 4, 9, -1, -9, 5.25f};
  f.glyphs[U' '] = GlyphEntry{0, 0, 0, 0, 0, 0, 3.0f};
  return f;
}

TEST(TextQuads, PlacesGlyphsOnWholePixels) {
  OverlayFont f = tiny_font();
  std::vector<TextRun> runs = {{U"a b\u00E9a", 10.5f, 20.2f, 0.5f}};  // "é" has no entry
  auto q = build_glyph_quads(runs, f);
  ASSERT_EQ(q.size(), 3u);
  // pen 11 (10.5 rounds away from zero), baseline round(30.6) = 31
  EXPECT_EQ(q[0].x, 12);
  EXPECT_EQ(q[0].y, 24);
  EXPECT_EQ(q[0].width, 5);
  EXPECT_EQ(q[0].alpha, 0.5f);
  // pen 11 + 6.5 + 3 = 20.5, b's box at round(19.5) = 20
  EXPECT_EQ(q[1].x, 20);
  EXPECT_EQ(q[1].y, 22);
  EXPECT_EQ(q[1].atlas_x, 7);
  // "é" is skipped without moving the pen: 20.5 + 5.25 = 25.75, a at round(26.75) = 27
  EXPECT_EQ(q[2].x, 27);
}

TEST(TextQuads, SkipsInvisibleRunsAndBlankAtlas) {
  OverlayFont f = tiny_font();
  std::vector<TextRun> runs = {{U"a", 0, 0, 0.0f}, {U"", 0, 0, 1.0f}, {U"aa", 0, 0, -1.0f}};
  EXPECT_TRUE(build_glyph_quads(runs, f).empty());
  OverlayFont blank;
  std::vector<TextRun> one = {{U"a", 0, 0, 1.0f}};
  EXPECT_TRUE(build_glyph_quads(one, blank).empty());
}

TEST(TextQuads, StopsTheFrameAtTheLimit) {
  OverlayFont f = tiny_font();
  std::vector<TextRun> runs = {{std::u32string(300, U'a'), 0, 0, 1.0f},
                               {std::u32string(100, U'b') + std::u32string(100, U'a'), 0, 50, 1.0f},
                               {U"aaa", 0, 100, 1.0f}};
  auto q = build_glyph_quads(runs, f);
  ASSERT_EQ(q.size(), MAX_GLYPHS);
  EXPECT_EQ(q[299].atlas_x, 1);
  EXPECT_EQ(q[300].atlas_x, 7);   // second run's "b"s
  EXPECT_EQ(q[399].atlas_x, 7);
  EXPECT_EQ(q[400].atlas_x, 1);   // its "a"s until the limit
  EXPECT_EQ(q[447].y, q[400].y);  // nothing of the third run
}

TEST(TextQuads, PacksTheUniformBlock) {
  std::vector<GlyphQuad> quads(MAX_GLYPHS + 5, GlyphQuad{1, 2, 3, 4, 5, 6, 0.25f});
  quads[0] = GlyphQuad{10, 20, 5, 7, 100, 1, 1.0f};
  TextUniforms u;
  std::memset(static_cast<void*>(&u), 0x7F, sizeof(u));
  EXPECT_EQ(pack_text_uniforms(quads, 1920, 1080, 1024, 32, u), MAX_GLYPHS);
  EXPECT_EQ(u.params, (Vec4{1920, 1080, 1024, 32}));
  EXPECT_EQ(u.color, (Vec4{1, 1, 1, 1}));
  EXPECT_EQ(u.rects[0], (Vec4{10, 20, 5, 7}));
  EXPECT_EQ(u.uvs[0], (Vec4{100, 1, 1.0f, 0}));
  EXPECT_EQ(u.uvs[447], (Vec4{5, 6, 0.25f, 0}));

  std::vector<GlyphQuad> two(2, GlyphQuad{1, 2, 3, 4, 5, 6, 1});
  EXPECT_EQ(pack_text_uniforms(two, 10, 10, 2, 2, u), 2u);
  EXPECT_EQ(u.rects[2], Vec4{});  // stale slots are cleared
  EXPECT_EQ(u.uvs[447], Vec4{});
  EXPECT_EQ(pack_text_uniforms({}, 10, 10, 2, 2, u), 0u);
}

}  // namespace
}  // namespace borvix::capture::render
