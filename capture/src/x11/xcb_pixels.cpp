#include "x11/xcb_pixels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace borvix::capture::x11 {

bool PixelFormat::is_bgra8() const {
  return bits_per_pixel == 32 && lsb_first && red_mask == 0xff0000u && green_mask == 0xff00u && blue_mask == 0xffu;
}

std::string PixelFormat::name() const {
  if (is_bgra8()) return "Bgra8";
  return fmt::format("depth {} at {} bits per pixel", depth, bits_per_pixel);
}

std::uint64_t PixelFormat::bytes_per_line(std::uint32_t width) const {
  const std::uint64_t pad = scanline_pad ? scanline_pad : 32;
  const std::uint64_t bits = static_cast<std::uint64_t>(width) * bits_per_pixel;
  return ((bits + pad - 1) / pad) * pad / 8;
}

PixelFormat screen_pixel_format(xcb_connection_t* conn, const xcb_screen_t* screen) {
  PixelFormat f;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  f.depth = screen->root_depth;
  f.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == screen->root_depth) {
      f.bits_per_pixel = it.data->bits_per_pixel;
      f.scanline_pad = it.data->scanline_pad;
    }
  }
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) {
        f.red_mask = v.data->red_mask;
        f.green_mask = v.data->green_mask;
        f.blue_mask = v.data->blue_mask;
      }
    }
  }
  return f;
}

void copy_bgrx_rows(const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst, std::uint32_t width,
                    std::uint32_t height) {
  const std::uint64_t row = 4ull * width;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = src + y * src_stride;
    std::uint8_t* d = dst + y * row;
    // One pass: copy each pixel with its alpha byte set (a vectorised loop).
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, s + 4ull * x, 4);
      v |= 0xff000000u;  // little-endian: the fourth byte
      std::memcpy(d + 4ull * x, &v, 4);
    }
  }
}

namespace {
// Copies `count` pixels with alpha set (the fourth byte of each little-endian
// pixel); `dst` may be `src`. Sixteen bytes at a time through a vector type:
// -O2 does not vectorise a loop of unknown length.
void copy_with_alpha(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  const Lanes alpha = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Lanes v;
    std::memcpy(&v, src + 4 * i, sizeof v);
    v |= alpha;
    std::memcpy(dst + 4 * i, &v, sizeof v);
  }
  for (; i < count; ++i) {
    for (int c = 0; c < 3; ++c) dst[4 * i + c] = src[4 * i + c];
    dst[4 * i + 3] = 0xff;
  }
}
}  // namespace

std::vector<std::uint8_t> frame_from_rows(const PixelFormat& format, const std::uint8_t* src, std::uint64_t src_stride,
                                          std::uint32_t width, std::uint32_t height) {
  const std::uint64_t row = 4ull * width;
  std::vector<std::uint8_t> out;
  if (!format.is_bgra8()) {
    out.resize(row * height);
    convert_rows(format, src, src_stride, out.data(), width, height);
    return out;
  }
  // Copied without zeroing first, then alpha set in a second pass (measured
  // faster than fusing the two in cache-sized pieces).
  if (src_stride == row) {
    out.assign(src, src + row * height);
  } else {
    out.reserve(row * height);
    for (std::uint32_t y = 0; y < height; ++y) out.insert(out.end(), src + y * src_stride, src + y * src_stride + row);
  }
  copy_with_alpha(out.data(), out.data(), out.size() / 4);
  return out;
}

namespace {
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}
}  // namespace

void convert_rows(const PixelFormat& format, const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst,
                  std::uint32_t width, std::uint32_t height) {
  if (format.is_bgra8()) return copy_bgrx_rows(src, src_stride, dst, width, height);
  const unsigned bytes = format.bits_per_pixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = src + y * src_stride;
    std::uint8_t* d = dst + 4ull * width * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      for (unsigned b = 0; b < bytes; ++b) {
        const unsigned byte = format.lsb_first ? b : bytes - 1 - b;
        pixel |= static_cast<std::uint32_t>(s[x * bytes + byte]) << (8 * b);
      }
      d[4 * x + 0] = channel(pixel, format.blue_mask);
      d[4 * x + 1] = channel(pixel, format.green_mask);
      d[4 * x + 2] = channel(pixel, format.red_mask);
      d[4 * x + 3] = 0xff;
    }
  }
}

}  // namespace borvix::capture::x11
