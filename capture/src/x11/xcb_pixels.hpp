#pragma once
// The screen's pixel format and the conversion of X images to B,G,R,A with
// alpha forced to 255 (root images carry X = 0 in the alpha byte).
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace borvix::capture::x11 {

struct PixelFormat {
  std::uint8_t depth = 0;
  std::uint8_t bits_per_pixel = 0;
  std::uint8_t scanline_pad = 0;
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
  bool lsb_first = true;

  // 32 bits per pixel with red, green and blue in the bytes 2, 1, 0.
  bool is_bgra8() const;
  // "Bgra8", or "depth 16 at 16 bits per pixel" and the like.
  std::string name() const;
  std::uint64_t bytes_per_line(std::uint32_t width) const;
};

PixelFormat screen_pixel_format(xcb_connection_t* conn, const xcb_screen_t* screen);

// Copies `height` rows of a Bgra8 image, setting alpha to 255. Rows of `src_stride`
// bytes in, `4 × width` bytes out.
void copy_bgrx_rows(const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst, std::uint32_t width,
                    std::uint32_t height);
// A new packed frame buffer (4 × width bytes per row) of the image with alpha 255.
std::vector<std::uint8_t> frame_from_rows(const PixelFormat& format, const std::uint8_t* src, std::uint64_t src_stride,
                                          std::uint32_t width, std::uint32_t height);
// The same for any 16, 24 or 32 bits-per-pixel format, through its masks.
void convert_rows(const PixelFormat& format, const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst,
                  std::uint32_t width, std::uint32_t height);

}  // namespace borvix::capture::x11
