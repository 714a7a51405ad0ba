#include "app/panel/dib_packing.hpp"

#include <cstring>
#include <limits>

namespace borvix::app {

namespace {

constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;

void put32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}
void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

// Writes the header and pixels at `out` (kDibV5HeaderSize + w * h * 4 bytes, zeroed).
void write_dib(std::uint8_t* out, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t image_size = std::uint64_t{width} * height * 4;
  put32(out + 0, kDibV5HeaderSize);
  put32(out + 4, width);
  put32(out + 8, height);  // positive: rows bottom-up
  put16(out + 12, 1);      // planes
  put16(out + 14, 32);     // bits per pixel
  put32(out + 16, kBiBitfields);
  put32(out + 20, static_cast<std::uint32_t>(image_size));
  // 24..39: pixels per metre and colour counts, all 0.
  put32(out + 40, 0x00FF0000);  // red mask
  put32(out + 44, 0x0000FF00);  // green mask
  put32(out + 48, 0x000000FF);  // blue mask
  put32(out + 52, 0xFF000000);  // alpha mask
  put32(out + 56, kLcsSrgb);
  // 60..107: end points and gamma, all 0.
  put32(out + 108, kLcsGmImages);
  // 112..123: profile data, profile size, reserved, all 0.

  const std::size_t stride = std::size_t{width} * 4;
  std::uint8_t* row_out = out + kDibV5HeaderSize;
  for (std::uint32_t row = height; row-- > 0;) {
    const std::uint8_t* in = pixels + std::size_t{row} * stride;
    std::memcpy(row_out, in, stride);
    for (std::size_t i = 3; i < stride; i += 4) row_out[i] = 255;
    row_out += stride;
  }
}

}  // namespace

bool fits_dib(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t side_max = std::numeric_limits<std::int32_t>::max();
  if (width > side_max || height > side_max) return false;
  const std::uint64_t image_size = std::uint64_t{width} * height * 4;
  // The file header's size field counts both headers as well.
  return image_size + kBmpFileHeaderSize + kDibV5HeaderSize <= std::numeric_limits<std::uint32_t>::max();
}

std::vector<std::uint8_t> pack_dibv5(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out(kDibV5HeaderSize + std::size_t{width} * height * 4, 0);
  write_dib(out.data(), pixels, width, height);
  return out;
}

std::vector<std::uint8_t> pack_bmp_file(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
  const std::size_t offset = kBmpFileHeaderSize + kDibV5HeaderSize;
  std::vector<std::uint8_t> out(offset + std::size_t{width} * height * 4, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out.data() + 2, static_cast<std::uint32_t>(out.size()));
  put32(out.data() + 10, static_cast<std::uint32_t>(offset));
  write_dib(out.data() + kBmpFileHeaderSize, pixels, width, height);
  return out;
}

}  // namespace borvix::app
