#include "x11/xcb_pixels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace borvix::capture::x11 {

bool PixelFormat::is_bgra8() const {
  return bits_per_pixel == 32 && lsb_first && red_mask == 0xff0000u && green_mask == 0xff00u && blue_mask == 0xffu;
}

namespace {
// One run of set bits, within the pixel.
bool is_field(std::uint32_t mask, unsigned bits) {
  if (mask == 0 || (bits < 32 && (mask >> bits) != 0)) return false;
  const std::uint32_t low = mask >> std::countr_zero(mask);
  return (low & (low + 1)) == 0;
}
}  // namespace

bool PixelFormat::is_convertible() const {
  const unsigned bits = bits_per_pixel;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (!is_field(red_mask, bits) || !is_field(green_mask, bits) || !is_field(blue_mask, bits)) return false;
  return (red_mask & green_mask) == 0 && (red_mask & blue_mask) == 0 && (green_mask & blue_mask) == 0;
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

PixelFormat pixel_format_of(xcb_connection_t* conn, std::uint8_t depth, std::uint32_t red_mask,
                            std::uint32_t green_mask, std::uint32_t blue_mask) {
  PixelFormat f;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  f.depth = depth;
  f.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      f.bits_per_pixel = it.data->bits_per_pixel;
      f.scanline_pad = it.data->scanline_pad;
    }
  }
  f.red_mask = red_mask;
  f.green_mask = green_mask;
  f.blue_mask = blue_mask;
  return f;
}

PixelFormat screen_pixel_format(xcb_connection_t* conn, const xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) {
        return pixel_format_of(conn, screen->root_depth, v.data->red_mask, v.data->green_mask, v.data->blue_mask);
      }
    }
  }
  return pixel_format_of(conn, screen->root_depth, 0, 0, 0);
}

PixelReader::Channel PixelReader::channel(std::uint32_t mask) {
  Channel c;
  if (mask == 0) return c;
  c.mask = mask;
  c.shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  c.drop = bits > 16 ? bits - 16 : 0;
  const std::uint64_t max = (std::uint64_t{mask} >> c.shift) >> c.drop;
  c.scaled.resize(max + 1);
  for (std::uint64_t v = 0; v <= max; ++v) c.scaled[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  return c;
}

PixelReader::PixelReader(const PixelFormat& format)
    : format_(format),
      red_(channel(format.red_mask)),
      green_(channel(format.green_mask)),
      blue_(channel(format.blue_mask)) {}

void PixelReader::row(const std::uint8_t* s, std::uint8_t* d, std::uint32_t width) const {
  const unsigned bytes = format_.bits_per_pixel / 8;
  const bool native = format_.lsb_first == (std::endian::native == std::endian::little);
  for (std::uint32_t x = 0; x < width; ++x, s += bytes, d += 4) {
    std::uint32_t pixel = 0;
    if (bytes == 4 && native) {
      std::memcpy(&pixel, s, 4);
    } else {
      for (unsigned b = 0; b < bytes; ++b) {
        const unsigned byte = format_.lsb_first ? b : bytes - 1 - b;
        pixel |= static_cast<std::uint32_t>(s[byte]) << (8 * b);
      }
    }
    d[0] = read(blue_, pixel);
    d[1] = read(green_, pixel);
    d[2] = read(red_, pixel);
    d[3] = 0xff;
  }
}

std::array<std::uint32_t, 256> PixelWriter::channel(std::uint32_t mask) {
  std::array<std::uint32_t, 256> scaled{};
  if (mask == 0) return scaled;
  const int shift = std::countr_zero(mask);
  const std::uint64_t max = std::uint64_t{mask} >> shift;
  for (std::uint64_t v = 0; v < 256; ++v) scaled[v] = static_cast<std::uint32_t>(((v * max + 127) / 255) << shift);
  return scaled;
}

PixelWriter::PixelWriter(const PixelFormat& format)
    : format_(format),
      red_(channel(format.red_mask)),
      green_(channel(format.green_mask)),
      blue_(channel(format.blue_mask)) {}

void PixelWriter::row(const std::uint8_t* s, std::uint8_t* d, std::uint32_t width) const {
  const unsigned bytes = format_.bits_per_pixel / 8;
  const bool native = format_.lsb_first == (std::endian::native == std::endian::little);
  for (std::uint32_t x = 0; x < width; ++x, s += 4, d += bytes) {
    const std::uint32_t pixel = blue_[s[0]] | green_[s[1]] | red_[s[2]];
    if (bytes == 4 && native) {
      std::memcpy(d, &pixel, 4);
      continue;
    }
    for (unsigned b = 0; b < bytes; ++b) {
      const unsigned byte = format_.lsb_first ? b : bytes - 1 - b;
      d[byte] = static_cast<std::uint8_t>(pixel >> (8 * b));
    }
  }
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

void convert_rows(const PixelFormat& format, const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst,
                  std::uint32_t width, std::uint32_t height) {
  if (format.is_bgra8()) return copy_bgrx_rows(src, src_stride, dst, width, height);
  const PixelReader reader(format);
  for (std::uint32_t y = 0; y < height; ++y) reader.row(src + y * src_stride, dst + 4ull * width * y, width);
}

}  // namespace borvix::capture::x11
