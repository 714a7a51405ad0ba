#pragma once
// The picture as a 32-bit device-independent bitmap: a 124-byte version-5
// header (bit fields, sRGB) and the rows bottom-up as blue, green, red, 255.
// The clipboard's "image/bmp" is the same behind a 14-byte file header.
#include <cstdint>
#include <vector>

namespace borvix::app {

inline constexpr std::size_t kDibV5HeaderSize = 124;
inline constexpr std::size_t kBmpFileHeaderSize = 14;

// Whether the two layouts can carry a picture of this size (pixel bytes and
// the file size fit their 32-bit fields; sides fit a signed 32-bit value).
bool fits_dib(std::uint32_t width, std::uint32_t height);

// `pixels` holds at least width x height x 4 BGRA bytes, rows top to bottom;
// the size must pass fits_dib.
std::vector<std::uint8_t> pack_dibv5(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height);
// "BM", the file size, two reserved zeros and the pixels' offset (138), then the DIB.
std::vector<std::uint8_t> pack_bmp_file(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height);

}  // namespace borvix::app
