// The picture for the clipboard: the bitmap's bytes, the PNG's form, the
// size limits, reading stored pictures back and the copy command's texts.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "app/panel/clipboard_png.hpp"
#include "app/panel/copy_picture.hpp"
#include "app/panel/dib_packing.hpp"
#include "app/panel/picture_decoder.hpp"
#include "borvix/client/picture.hpp"
#include "panel_test_support.hpp"

namespace borvix::app {
namespace {

// Reads four bytes as a little-endian number; the caller must make sure that at + 3 is inside the
// vector. The top byte is widened to unsigned before its shift, because 255 << 24 does not fit a
// signed int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// A 3x2 BGRA picture with distinct pixels and a transparent alpha.
std::vector<std::uint8_t> sample_pixels() {
  std::vector<std::uint8_t> px;
  // Pixel i holds 10i, 10i + 1 and 10i + 2, so a pixel's bytes tell where it came from: 30, 31, 32
  // can only be pixel 3, the first of the second row.
  for (std::uint8_t i = 0; i < 6; ++i)
    px.insert(px.end(), {std::uint8_t(10 * i), std::uint8_t(10 * i + 1), std::uint8_t(10 * i + 2), 0});
  return px;
}

TEST(DibPacking, OnePixelIsAHeaderAndOneOpaquePixel) {
  const std::uint8_t px[4] = {1, 2, 3, 0};
  auto dib = pack_dibv5(px, 1, 1);
  // A 124-byte header and one 4-byte pixel.
  ASSERT_EQ(dib.size(), 128u);
  struct Field {
    std::size_t at;
    std::uint32_t value;
  };
  // Each entry is a byte offset into the header and the 32-bit value expected there. The masks at
  // 40 to 52 describe a pixel read as one little-endian number: with B, G, R, A in memory, red
  // lands in bits 16 to 23 and alpha in the top byte. The two 16-bit fields at 12 and 14 are
  // checked apart, below.
  const Field fields[] = {
      {0, 124}, {4, 1},  {8, 1},           {16, 3},          {20, 4},          {24, 0},          {28, 0},
      {32, 0},  {36, 0}, {40, 0x00FF0000}, {44, 0x0000FF00}, {48, 0x000000FF}, {52, 0xFF000000}, {56, 0x73524742},
      {60, 0},  {96, 0}, {104, 0},         {108, 4},         {112, 0},         {116, 0},         {120, 0}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.at);
    EXPECT_EQ(u32_at(dib, f.at), f.value);
  }
  EXPECT_EQ(dib[12] | dib[13] << 8, 1);   // planes
  EXPECT_EQ(dib[14] | dib[15] << 8, 32);  // bits per pixel
  EXPECT_EQ(std::vector<std::uint8_t>(dib.begin() + 124, dib.end()), (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

TEST(DibPacking, RowsGoBottomUpAndTheFileHeaderPointsAtThem) {
  auto px = sample_pixels();
  auto bmp = pack_bmp_file(px.data(), 3, 2);
  // The file header takes 14 bytes, the bitmap header 124 and the pixels 3 * 2 * 4 = 24. Four-byte
  // pixels keep rows on a 4-byte boundary, so no padding is added.
  ASSERT_EQ(bmp.size(), 14u + 124 + 24);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(u32_at(bmp, 2), bmp.size());
  EXPECT_EQ(u32_at(bmp, 6), 0u);
  // Pixels start after both headers: 14 + 124 = 138.
  EXPECT_EQ(u32_at(bmp, 10), 138u);
  EXPECT_EQ(u32_at(bmp, 14), 124u);
  // The last input row comes first, every alpha opaque.
  const std::uint8_t* first_row = bmp.data() + 138;
  EXPECT_EQ(std::vector<std::uint8_t>(first_row, first_row + 4), (std::vector<std::uint8_t>{30, 31, 32, 255}));
  const std::uint8_t* second_row = first_row + 12;
  // A row is 3 * 4 = 12 bytes, and offset 8 in it is the third pixel. In the second stored row
  // that is input pixel 2, the end of the top row.
  EXPECT_EQ(std::vector<std::uint8_t>(second_row + 8, second_row + 12), (std::vector<std::uint8_t>{20, 21, 22, 255}));
}

TEST(DibPacking, SizeLimits) {
  constexpr std::uint32_t side_max = std::numeric_limits<std::int32_t>::max();
  // 32768 * 32767 * 4 is 4294836224, which still leaves room for the 138 header bytes below 2^32.
  // One more row makes the pixels alone exactly 2^32.
  EXPECT_TRUE(fits_dib(32768, 32767));
  EXPECT_FALSE(fits_dib(32768, 32768));  // 4 GiB of pixels
  EXPECT_FALSE(fits_dib(side_max + 1u, 1));
  // Pixels that fit 32 bits but not with both headers in the file size.
  EXPECT_FALSE(fits_dib(1073741790, 1));
  // 1073741789 * 4 + 138 is 4294967294, one below the largest 32-bit value. One pixel more gives
  // 4294967298, which no longer fits.
  EXPECT_TRUE(fits_dib(1073741789, 1));
}

TEST(ClipboardImage, PreparesAnRgbPngThatReadsBackAndTheBitmap) {
  auto px = sample_pixels();
  auto image = prepare_clipboard_image(px.data(), px.size(), 3, 2);
  ASSERT_TRUE(image.has_value()) << message(image.error());
  ASSERT_GT(image->png.size(), 26u);
  // The PNG signature takes 8 bytes and the first chunk's length and type another 8, so width is
  // at 16, height at 20 and the bit depth at 24.
  EXPECT_EQ(image->png[24], 8);  // bit depth
  EXPECT_EQ(image->png[25], 2);  // colour type RGB
  EXPECT_EQ(image->png[28], 0);  // not interlaced
  auto back = decode_picture(std::string(image->png.begin(), image->png.end()), client::ImageFormat::Png);
  ASSERT_TRUE(back.has_value()) << back.error();
  // RGB carries no alpha, so each fourth byte reads back as 255 although the sample held 0 there.
  for (std::size_t i = 0; i < px.size(); ++i) EXPECT_EQ(back->bgra[i], (i % 4 == 3) ? 255 : px[i]) << i;
  EXPECT_EQ(image->bmp, pack_bmp_file(px.data(), 3, 2));
}

TEST(ClipboardImage, KeepsTheSmallerEncoding) {
  // A smooth gradient: adaptive filters win. Noise-free flat colour: either is tiny.
  std::vector<std::uint8_t> rgb(256 * 64 * 3);
  // i / 3 is the pixel's index, and the width is 256, so each row repeats the same grey ramp from
  // 0 to 255.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i / 3) % 256);
  auto plain = encode_rgb_png(rgb.data(), 256, 64, PngRowFilter::None);
  auto adaptive = encode_rgb_png(rgb.data(), 256, 64, PngRowFilter::Adaptive);
  auto chosen = encode_clipboard_png(rgb.data(), 256, 64);
  ASSERT_TRUE(plain && adaptive && chosen);
  EXPECT_EQ(chosen->size(), std::min(plain->size(), adaptive->size()));
  // On equal sizes the unfiltered encoding is the one expected.
  EXPECT_EQ(*chosen, adaptive->size() < plain->size() ? *adaptive : *plain);
}

TEST(ClipboardImage, RefusesEmptyShortAndHugePictures) {
  auto px = sample_pixels();
  struct Case {
    const char* name;
    std::uint64_t len;
    std::uint32_t width, height;
    CopyError::Kind kind;
  };
  // A 3x2 picture needs 24 bytes, so 23 are refused as no pixels. For the last case 70000 * 70000
  // * 4 is far past 2^32, and the enormous stated length keeps the short-buffer check from
  // answering first.
  const Case cases[] = {
      {"zero width", px.size(), 0, 2, CopyError::Kind::NoPixels},
      {"zero height", px.size(), 3, 0, CopyError::Kind::NoPixels},
      {"short buffer", px.size() - 1, 3, 2, CopyError::Kind::NoPixels},
      // Never read: refused on its size before any pixel is touched.
      {"too large", std::numeric_limits<std::uint64_t>::max(), 70000, 70000, CopyError::Kind::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = prepare_clipboard_image(px.data(), c.len, c.width, c.height);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
  }
  EXPECT_EQ(message(CopyError::Kind::TooLarge), "that capture is too large to put on the clipboard");
  EXPECT_EQ(message(CopyError::Kind::NoPixels), "that capture has no pixels to copy");
}

TEST(PictureDecoder, RefusesPastTheMemoryLimitAndDamagedData) {
  auto px = sample_pixels();
  auto image = prepare_clipboard_image(px.data(), px.size(), 3, 2);
  ASSERT_TRUE(image.has_value());
  std::string png(image->png.begin(), image->png.end());
  // The limit counts decoded bytes, not the size of the file: 3 * 2 * 4 = 24 is refused under 23
  // and accepted under 24, so a picture exactly at the limit passes.
  auto limited = decode_picture(png, client::ImageFormat::Png, 23);
  ASSERT_FALSE(limited.has_value());
  EXPECT_NE(limited.error().find("more than"), std::string::npos);
  EXPECT_TRUE(decode_picture(png, client::ImageFormat::Png, 24).has_value());
  // The stored format decides, not the bytes.
  EXPECT_FALSE(decode_picture(png, client::ImageFormat::Webp).has_value());
  EXPECT_FALSE(decode_picture(png, client::ImageFormat::Jpeg).has_value());
  EXPECT_FALSE(decode_picture(png.substr(0, png.size() / 2), client::ImageFormat::Png).has_value());
}

class RecordingSink final : public ClipboardSink {
 public:
  Result<void, CopyError> put_image(ClipboardImage image) override {
    images.push_back(std::move(image));
    return {};
  }
  Result<void, CopyError> put_text(std::string text) override {
    texts.push_back(std::move(text));
    return {};
  }
  std::vector<ClipboardImage> images;
  std::vector<std::string> texts;
};

class CopyPicture : public testing::PanelTest {
 protected:
  // The stated size is 64x32 whatever the bytes hold, so a test can store an empty or unreadable
  // picture with ordinary details.
  void open_with(std::string bytes, ImageFormat format) {
    AskInput capture;
    capture.picture = std::move(bytes);
    capture.content = AskContent{64, 32, format};
    (void)open_live_conversation(std::move(capture), std::nullopt);
  }
  // A 64x32 picture with a few colours.
  std::vector<std::uint8_t> picture() {
    std::vector<std::uint8_t> px(64 * 32 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const std::size_t p = i / 4;
      // Blue changes at column 32 and green at row 16, giving four flat blocks. The top and bottom
      // rows differ in green, 150 against 50, so a bitmap stored top-down would fail the
      // comparison below.
      px[i] = static_cast<std::uint8_t>(p % 64 < 32 ? 200 : 20);
      px[i + 1] = static_cast<std::uint8_t>(p / 64 < 16 ? 150 : 50);
      px[i + 2] = 90;
      px[i + 3] = 255;
    }
    return px;
  }
  RecordingSink sink;
};

TEST_F(CopyPicture, NothingOpenOrNoPicture) {
  // No conversation and a conversation with an empty picture both end as a missing picture, and
  // the sink is not called for either.
  EXPECT_EQ(copy_picture(sink).error().kind(), CopyError::Kind::NoPicture);
  open_with("", ImageFormat::Png);
  auto r = copy_picture(sink);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(copy_picture_failure_text(r.error()), "There is no picture to copy.");
  EXPECT_TRUE(sink.images.empty());
}

TEST_F(CopyPicture, EachStoredFormatIsReadBackAndCopied) {
  const auto px = picture();
  const client::BgraImage view{px.data(), px.size(), 64, 32};
  auto png = client::encode_png(view);
  auto webp_rgb = std::vector<std::uint8_t>(64 * 32 * 3);
  // The WebP encoder is given RGB while the picture is BGRA, so channel c is taken from byte 2 -
  // c: red from byte 2, blue from byte 0.
  for (std::size_t p = 0; p < 64 * 32; ++p)
    for (int c = 0; c < 3; ++c) webp_rgb[p * 3 + c] = px[p * 4 + 2 - c];
  auto webp = client::encode_webp_lossless_rgb(webp_rgb.data(), 64, 32);
  auto jpeg = client::encode_jpeg_bgra(view, 95);
  ASSERT_TRUE(png && webp && jpeg);
  const std::pair<std::vector<std::uint8_t>, ImageFormat> stored[] = {
      {*png, ImageFormat::Png}, {*webp, ImageFormat::Webp}, {*jpeg, ImageFormat::Jpeg}};
  for (const auto& [bytes, format] : stored) {
    SCOPED_TRACE(static_cast<int>(format));
    open_with(std::string(bytes.begin(), bytes.end()), format);
    ASSERT_TRUE(copy_picture(sink).has_value());
    ASSERT_FALSE(sink.images.empty());
    const auto& bmp = sink.images.back().bmp;
    ASSERT_EQ(bmp.size(), 138u + 64 * 32 * 4);
    // The bitmap's first row is the picture's last; lossy JPEG within a few levels.
    const int tolerance = format == ImageFormat::Jpeg ? 8 : 0;
    // Compares one row of 64 * 4 = 256 bytes. The input's last row starts at 31 * 64 * 4 = 7936,
    // and alpha must be 255 in every format.
    for (std::size_t i = 0; i < 64 * 4; ++i) {
      const int want = i % 4 == 3 ? 255 : px[31 * 64 * 4 + i];
      EXPECT_NEAR(bmp[138 + i], want, tolerance) << i;
    }
    (void)take_live_conversation();
  }
}

TEST_F(CopyPicture, UnreadablePictureSaysWhy) {
  open_with("not a picture", ImageFormat::Webp);
  auto r = copy_picture(sink);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), CopyError::Kind::Unreadable);
  // The decoder's reason is carried through to the user's sentence, after the text for the failed
  // read.
  EXPECT_EQ(copy_picture_failure_text(r.error()),
            "Could not copy: could not read the capture back: not a WebP picture");
}

}  // namespace
}  // namespace borvix::app
