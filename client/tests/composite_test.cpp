/*
 * Checks how regions are stacked into one picture: its size, where each region lands, and the
 * digits drawn above them when numbering is on. Regions are filled with a single byte value, so
 * reading one pixel tells which region, or the background, is there. Black, empty and oversized
 * regions and a fifth region are covered too.
 */
#include <gtest/gtest.h>

#include "borvix/client/composite.hpp"

using namespace borvix::client;

namespace {
struct Region {
  std::vector<std::uint8_t> bytes;
  std::uint32_t w, h;
  // Points into bytes, so the Region must outlive the view.
  RegionPixels pixels() const { return {bytes.data(), bytes.size(), w, h}; }
};
Region fill(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return {std::vector<std::uint8_t>(std::size_t(w) * h * 4, v), w, h};
}
std::array<std::uint8_t, 4> px(const ComposedPicture& p, std::uint32_t x, std::uint32_t y) {
  // Widened before multiplying, so the offset is not computed in 32 bits. Rows are packed, four
  // bytes per pixel.
  const auto* b = p.pixels.data() + (std::size_t(y) * p.width + x) * 4;
  return {b[0], b[1], b[2], b[3]};
}
constexpr std::array<std::uint8_t, 4> kBg = {0x14, 0x11, 0x0F, 0xFF};
constexpr std::array<std::uint8_t, 4> kWhite = {0xFF, 0xFF, 0xFF, 0xFF};
}  // namespace

TEST(Composite, NumberedLayoutWorkedExample) {
  auto a = fill(300, 100, 0x40), b = fill(200, 50, 0x80);
  std::vector<RegionPixels> rs = {a.pixels(), b.pixels()};
  auto c = composite_regions(rs, false, false);
  ASSERT_TRUE(c);
  // Width is 300 + 2 * 10. Height is 10 + (22 + 100 + 10) + (22 + 50 + 10) = 224, where 22 is the
  // strip for the digit. The second region therefore starts at 10 + 132 + 22 = 164.
  EXPECT_EQ(std::make_pair(c->width, c->height), std::make_pair(320u, 224u));
  EXPECT_EQ(px(*c, 10, 32)[0], 0x40);
  EXPECT_EQ(px(*c, 309, 131)[0], 0x40);
  EXPECT_EQ(px(*c, 10, 131 + 1), kBg);
  EXPECT_EQ(px(*c, 10, 164)[0], 0x80);
  EXPECT_EQ(px(*c, 210, 164), kBg);  // right of the narrower region
  // Digit 1: row 0 is ".#." -> middle cell x 16..18, y 13..15.
  EXPECT_EQ(px(*c, 16, 13), kWhite);
  EXPECT_EQ(px(*c, 13, 13), kBg);
  // Digit cells are 3 pixels wide and high, so row 4 covers y 25..27.
  EXPECT_EQ(px(*c, 13, 27), kWhite);  // row 4 "###"
  // Digit 2 starts at y 145: row 0 "###".
  EXPECT_EQ(px(*c, 13, 145), kWhite);
  EXPECT_EQ(px(*c, 21, 159), kWhite);
  EXPECT_EQ(px(*c, 22, 145), kBg);
}

TEST(Composite, SizesWithAndWithoutNumbers) {
  auto a = fill(100, 40, 9), b = fill(60, 20, 9);
  std::vector<RegionPixels> rs = {a.pixels(), b.pixels()};
  auto numbered = composite_regions(rs, false, false);
  ASSERT_TRUE(numbered);
  EXPECT_EQ(std::make_pair(numbered->width, numbered->height), std::make_pair(120u, 134u));
  EXPECT_EQ(px(*numbered, 10, 104)[0], 9);
  EXPECT_EQ(px(*numbered, 10, 103), kBg);
  auto plain = composite_regions(rs, true, false);
  ASSERT_TRUE(plain);
  // Without the strips the height is 10 + (40 + 10) + (20 + 10) = 90, and the second region starts
  // at 60.
  EXPECT_EQ(std::make_pair(plain->width, plain->height), std::make_pair(120u, 90u));
  EXPECT_EQ(px(*plain, 10, 10)[0], 9);
  EXPECT_EQ(px(*plain, 10, 60)[0], 9);
  EXPECT_EQ(px(*plain, 16, 3), kBg);  // no badge
}

TEST(Composite, BlackRegionsAndErrors) {
  auto black = fill(10, 10, 0), lit = fill(10, 10, 5);
  std::vector<RegionPixels> mixed = {black.pixels(), lit.pixels()};
  auto c = composite_regions(mixed, false, false);
  ASSERT_TRUE(c);
  // One lit region is enough for the black one to be accepted; its zero alpha is copied as it is.
  EXPECT_EQ(px(*c, 10, 32), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  std::vector<RegionPixels> dark = {black.pixels(), black.pixels()};
  EXPECT_EQ(composite_regions(dark, false, false).error(), CompositeError::all_black());
  // With both flags set, the same black input is accepted.
  EXPECT_TRUE(composite_regions(dark, true, true));

  RegionPixels empty{lit.bytes.data(), lit.bytes.size(), 0, 10};
  std::vector<RegionPixels> with_empty = {lit.pixels(), empty};
  EXPECT_EQ(composite_regions(with_empty, false, false).error(), CompositeError::failed("region is empty (0x10)"));
  EXPECT_EQ(composite_regions({}, false, false).error(), CompositeError::failed("region is empty (0x0)"));

  RegionPixels huge{lit.bytes.data(), 400, 100, 1};
  huge.height = 4294967295u;
  // The length matches the claimed height, but only 400 bytes exist, so the size must be refused
  // before pixels are read. The two heights also add up to more than 32 bits hold.
  huge.len = std::uint64_t(100) * 4 * 4294967295u;
  std::vector<RegionPixels> overflow = {huge, huge};
  auto e = composite_regions(overflow, true, true);
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().text().find("exceeds the 65535px JPEG dimension limit"), std::string::npos);
}

TEST(Composite, FifthRegionIgnoredFourNumbered) {
  std::vector<Region> five;
  for (int i = 0; i < 5; ++i) five.push_back(fill(20, 10, std::uint8_t(i + 1)));
  std::vector<RegionPixels> rs;
  for (auto& r : five) rs.push_back(r.pixels());
  auto c = composite_regions(rs, false, false);
  ASSERT_TRUE(c);
  // Four bands of 42 make 178; a fifth would give 220.
  EXPECT_EQ(c->height, 10u + 4 * (22 + 10 + 10));
  // Digit 4 in the fourth band: row 0 "#.#" at y top+3 where top = 10 + 3*42.
  const std::uint32_t top = 10 + 3 * 42;
  EXPECT_EQ(px(*c, 13, top + 3), kWhite);
  EXPECT_EQ(px(*c, 16, top + 3), kBg);
  EXPECT_EQ(px(*c, 19, top + 3), kWhite);
  EXPECT_EQ(px(*c, 10, top + 22)[0], 4);
}
