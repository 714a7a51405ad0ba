/*
 * Checks font metrics, the baked glyph atlas and the rule for its size. The expected numbers come
 * from the embedded font's own units, so another font or character set would need new ones.
 */
#include <gtest/gtest.h>

#include <vector>

#include "borvix/capture/render/glyph_atlas.hpp"

namespace borvix::capture::render {
namespace {

// The embedded font's own design metrics, which the atlas's sizes follow.
TEST(GlyphAtlas, EmbeddedFontMetrics) {
  FontMetrics m;
  ASSERT_TRUE(read_font_metrics(embedded_font(), m));
  EXPECT_EQ(m.units_per_em, 1000);
  EXPECT_EQ(m.ascender, 935);
  EXPECT_EQ(m.descender, -265);
  EXPECT_EQ(m.line_gap, 0);
}

TEST(GlyphAtlas, BakedAtSeventeenPixels) {
  GlyphAtlasImage a = rasterize_glyph_atlas(embedded_font(), 17.0f);
  const OverlayFont& f = a.font;
  // The line height takes 935 + 265 = 1200 font units, so one unit is 17/1200 pixel and the ascent
  // about 13.25.
  EXPECT_NEAR(f.ascent, 935.0f / 1200.0f * 17.0f, 1e-4);
  EXPECT_FLOAT_EQ(f.line_height, 17.0f);
  EXPECT_EQ(f.atlas_width, 1024u);
  EXPECT_EQ(f.atlas_height, 32u);
  EXPECT_EQ(a.pixels.size(), 1024u * 32u);
  // The 95 printable ASCII characters plus the multiplication sign.
  EXPECT_EQ(f.glyphs.size(), 96u);

  const GlyphEntry& space = f.glyphs.at(U' ');
  EXPECT_EQ(space.width, 0);
  EXPECT_EQ(space.height, 0);
  EXPECT_NEAR(space.advance, 265.0f / 1200.0f * 17.0f, 1e-3);  // 3.754 px
  EXPECT_TRUE(f.glyphs.count(U'\u00D7'));
  EXPECT_GT(f.glyphs.at(U'\u00D7').width, 0);
  EXPECT_FALSE(f.glyphs.count(U'\u00E9'));

  // Every glyph in the first row, packed left to right with one-texel gaps,
  // and the margin row and column left empty.
  float next_x = 1;
  for (unsigned char c = 0x20; c <= 0x7E; ++c) {
    const GlyphEntry& g = f.glyphs.at(c);
    // A glyph without ink, such as the space, takes no room, so next_x stays.
    if (g.width == 0) continue;
    EXPECT_EQ(g.atlas_y, 1) << c;
    EXPECT_EQ(g.atlas_x, next_x) << c;
    next_x = g.atlas_x + g.width + 1;
  }
  for (std::uint32_t x = 0; x < 1024; ++x) EXPECT_EQ(a.pixels[x], 0) << x;
  for (std::uint32_t y = 0; y < 32; ++y) EXPECT_EQ(a.pixels[y * 1024], 0) << y;

  // "H": bearings put the box above the baseline, and both stems are inked
  // on every row of its box.
  const GlyphEntry& h = f.glyphs.at(U'H');
  EXPECT_LT(h.bearing_y, 0);
  EXPECT_GE(h.bearing_x, 0);
  auto at = [&](float x, float y) {
    return a.pixels[static_cast<std::size_t>(h.atlas_y + y) * 1024 + static_cast<std::size_t>(h.atlas_x + x)];
  };
  for (float y = 0; y < h.height; ++y) {
    int inked = 0;
    // At or above 128 is counted as inked, so faint edge texels do not pass for a stem.
    for (float x = 0; x < h.width; ++x) inked += at(x, y) >= 128 ? 1 : 0;
    EXPECT_GE(inked, 2) << "row " << y;
  }
}

TEST(GlyphAtlas, OversizedGlyphsKeepTheirAdvance) {
  // At this size the glyphs outgrow a 1024 high atlas. Those left out keep their entry and advance
  // with an empty box, so text can keep its spacing.
  GlyphAtlasImage a = rasterize_glyph_atlas(embedded_font(), 300.0f);
  EXPECT_EQ(a.font.atlas_height, 1024u);
  int dropped = 0;
  for (const auto& [ch, g] : a.font.glyphs) {
    if (ch != U' ' && g.width == 0) {
      ++dropped;
      EXPECT_GT(g.advance, 0);
      EXPECT_EQ(g.atlas_x, 0);
    } else if (g.width > 0) {
      EXPECT_LE(g.atlas_y + g.height + 1, 1024);
      EXPECT_LE(g.atlas_x + g.width, 1023);
    }
  }
  EXPECT_GT(dropped, 0);
}

TEST(GlyphAtlas, UnreadableFontGivesTheBlankAtlas) {
  std::vector<std::uint8_t> junk(64, 0x5A);
  GlyphAtlasImage a = rasterize_glyph_atlas(junk, 20.0f);
  EXPECT_TRUE(a.font.glyphs.empty());
  EXPECT_EQ(a.font.atlas_width, 2u);
  EXPECT_EQ(a.font.atlas_height, 2u);
  EXPECT_EQ(a.pixels, std::vector<std::uint8_t>(4, 0));
  // The fallback takes the size as ascent and 1.3 times it as line height.
  EXPECT_FLOAT_EQ(a.font.ascent, 20.0f);
  EXPECT_FLOAT_EQ(a.font.line_height, 26.0f);
}

TEST(GlyphAtlas, SizeRuleAndRebuildThreshold) {
  // 17 pixels times the two factors, with the first raised to at least 1: 0.75 still gives 17 and
  // 1.5 gives 25.5.
  EXPECT_FLOAT_EQ(atlas_size_for(0.75, 1.0), 17.0f);
  EXPECT_FLOAT_EQ(atlas_size_for(1.5, 1.0), 25.5f);
  EXPECT_FLOAT_EQ(atlas_size_for(1.0, 1.1f), static_cast<float>(17.0 * static_cast<double>(1.1f)));
  EXPECT_TRUE(atlas_needs_rebuild(18.7f, 20.57f));
  // Half a pixel either way is the threshold: 0.49 keeps the atlas, 0.5 down rebuilds it.
  EXPECT_FALSE(atlas_needs_rebuild(18.7f, 18.7f + 0.49f));
  EXPECT_TRUE(atlas_needs_rebuild(18.7f, 18.7f - 0.5f));
}

}  // namespace
}  // namespace borvix::capture::render
