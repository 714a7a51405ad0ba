#pragma once
// The clipboard's PNG: 8-bit RGB, deflate level 6, not interlaced. Encoded
// once without row filters and once with adaptive filtering; the filtered
// file is kept only when strictly smaller.
#include <cstdint>
#include <vector>

#include "borvix/common/result.hpp"

namespace borvix::app {

enum class PngRowFilter { None, Adaptive };

// `rgb` holds width x height x 3 bytes, rows top to bottom.
TextResult<std::vector<std::uint8_t>> encode_rgb_png(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                                                     PngRowFilter filter);
// The smaller of the two encodings (unfiltered on a tie).
TextResult<std::vector<std::uint8_t>> encode_clipboard_png(const std::uint8_t* rgb, std::uint32_t width,
                                                           std::uint32_t height);

}  // namespace borvix::app
