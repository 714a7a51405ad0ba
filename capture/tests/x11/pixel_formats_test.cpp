// The layouts no local Xvfb serves: servers of the other byte order and
// screens of 24 bits a pixel write and read the same colour as these bytes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "x11/xcb_pixels.hpp"

using namespace borvix::capture::x11;

namespace {

// Builds a layout by hand from its masks, so a test can describe a server that is not running. The
// lsb_first flag gives the byte order of a pixel in memory; the masks apply to the pixel's value
// before it is split into bytes.
PixelFormat format(std::uint8_t depth, std::uint8_t bits, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                   bool lsb_first) {
  PixelFormat f;
  f.depth = depth;
  f.bits_per_pixel = bits;
  f.scanline_pad = 32;
  f.red_mask = red;
  f.green_mask = green;
  f.blue_mask = blue;
  f.lsb_first = lsb_first;
  return f;
}

TEST(PixelFormats, OneColourIsWrittenAsTheLayoutsBytesAndReadBackToTheNearestValues) {
  // B 0x12, G 0x34, R 0xff. In 10 bits: 72, 209, 1023; in 5-6-5: 2, 13, 31.
  const std::array<std::uint8_t, 4> bgra = {0x12, 0x34, 0xff, 0x00};
  struct Case {
    const char* name;
    PixelFormat format;
    // One pixel in memory order; its length also serves as the pixel's size when the buffer is
    // allocated and split.
    std::vector<std::uint8_t> bytes;
    // Differs from the source colour where a channel has too few bits: green 52 becomes 13 of 63,
    // which reads back as 13 * 255 / 63, rounded to 53.
    std::array<std::uint8_t, 3> read_bgr;
  };
  // In the first case the fields combine as 1023 << 20 | 209 << 10 | 72 = 0x3ff34448, stored from
  // the low byte up as 48 44 f3 3f. In 5-6-5, 31 << 11 | 13 << 5 | 2 gives 0xf9a2.
  const Case cases[] = {
      {"30-bit, least significant byte first",
       format(30, 32, 0x3ff00000, 0xffc00, 0x3ff, true),
       {0x48, 0x44, 0xf3, 0x3f},
       {0x12, 0x34, 0xff}},
      {"30-bit, most significant byte first",
       format(30, 32, 0x3ff00000, 0xffc00, 0x3ff, false),
       {0x3f, 0xf3, 0x44, 0x48},
       {0x12, 0x34, 0xff}},
      {"30-bit, red in the low bits",
       format(30, 32, 0x3ff, 0xffc00, 0x3ff00000, true),
       {0xff, 0x47, 0x83, 0x04},
       {0x12, 0x34, 0xff}},
      {"5-6-5, least significant byte first", format(16, 16, 0xf800, 0x7e0, 0x1f, true), {0xa2, 0xf9}, {16, 53, 255}},
      {"5-6-5, most significant byte first", format(16, 16, 0xf800, 0x7e0, 0x1f, false), {0xf9, 0xa2}, {16, 53, 255}},
      {"24 bits a pixel", format(24, 24, 0xff0000, 0xff00, 0xff, true), {0x12, 0x34, 0xff}, {0x12, 0x34, 0xff}},
      {"24 bits a pixel, most significant byte first",
       format(24, 24, 0xff0000, 0xff00, 0xff, false),
       {0xff, 0x34, 0x12},
       {0x12, 0x34, 0xff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.format.is_convertible());
    // No expected byte is 0xee, so a byte the writer skips fails the comparison.
    std::vector<std::uint8_t> written(c.bytes.size() * 2, 0xee);
    // The second pixel shows that the writer advances by the layout's own pixel size, such as
    // three bytes, while the source advances by four.
    const std::array<std::uint8_t, 8> two = {bgra[0], bgra[1], bgra[2], bgra[3], bgra[0], bgra[1], bgra[2], bgra[3]};
    PixelWriter(c.format).row(two.data(), written.data(), 2);
    // Both pixels, and nothing past them.
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + c.bytes.size()), c.bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + c.bytes.size(), written.end()), c.bytes);

    std::array<std::uint8_t, 8> read{};
    PixelReader(c.format).row(written.data(), read.data(), 2);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(read[4 * p + 0], c.read_bgr[0]);
      EXPECT_EQ(read[4 * p + 1], c.read_bgr[1]);
      EXPECT_EQ(read[4 * p + 2], c.read_bgr[2]);
      // The source's fourth byte is 0, so the reader must fill in 0xff itself.
      EXPECT_EQ(read[4 * p + 3], 0xff);
    }
  }
}

// A convertible layout needs whole bytes per pixel and, for each channel, one unbroken run of bits
// that lies inside the pixel and is shared with no other channel.
TEST(PixelFormats, LayoutsWithoutAFieldPerChannelAreNotConverted) {
  EXPECT_FALSE(format(8, 8, 0, 0, 0, true).is_convertible());                   // colour-map indices
  EXPECT_FALSE(format(4, 4, 0x8, 0x6, 0x1, true).is_convertible());             // half a byte a pixel
  EXPECT_FALSE(format(16, 16, 0xf800, 0x7e0, 0x1e0, true).is_convertible());    // green and blue overlap
  EXPECT_FALSE(format(16, 16, 0x1f0000, 0x7e0, 0x1f, true).is_convertible());   // red past the pixel
  EXPECT_FALSE(format(24, 32, 0xff0000, 0xf0f0, 0xff, true).is_convertible());  // green in two pieces
  // A spare bit is allowed: three 5-bit fields fill 15 of the 16 bits.
  EXPECT_TRUE(format(15, 16, 0x7c00, 0x3e0, 0x1f, true).is_convertible());
}

}  // namespace
