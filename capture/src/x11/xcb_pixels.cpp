/*
 * Converts rows of X images to packed B,G,R,A and back. pixel_format_of and screen_pixel_format
 * gather the server's layout into a PixelFormat, from which PixelReader and PixelWriter build
 * lookup tables once, so that each row costs only shifts and lookups. frame_from_rows and
 * convert_rows sit on top and take a plain copy when the layout is already Bgra8. Neither the
 * reader nor the writer checks its format, so callers ask is_convertible() first.
 */
#include "x11/xcb_pixels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace borvix::capture::x11 {

// Byte order counts as much as the masks: most significant byte first, the same masks would put
// blue in byte 3. Depth is not looked at, so 24 and 32 both qualify and the fourth byte may hold
// anything.
bool PixelFormat::is_bgra8() const {
  return bits_per_pixel == 32 && lsb_first && red_mask == 0xff0000u && green_mask == 0xff00u && blue_mask == 0xffu;
}

namespace {
// One run of set bits, within the pixel.
bool is_field(std::uint32_t mask, unsigned bits) {
  // Bits beyond the pixel would never be read. The test for less than 32 comes first because
  // shifting a 32-bit value by 32 is undefined.
  if (mask == 0 || (bits < 32 && (mask >> bits) != 0)) return false;
  // Adding one to an unbroken run of ones carries past it. 0x7e0 becomes 0x3f, and 0x3f & 0x40 is
  // 0, so it passes; 0x5 & 0x6 is 4, so a mask with a gap fails. A full 32-bit mask wraps to 0 and
  // passes.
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
  // A format the server did not list has a pad of 0, which would divide by zero below.
  const std::uint64_t pad = scanline_pad ? scanline_pad : 32;
  const std::uint64_t bits = static_cast<std::uint64_t>(width) * bits_per_pixel;
  // Rounds up to whole pad units, in 64 bits so that wide rows do not overflow. Three pixels of 16
  // bits with a pad of 32 are 48 bits, rounded to 64, so 8 bytes.
  return ((bits + pad - 1) / pad) * pad / 8;
}

PixelFormat pixel_format_of(xcb_connection_t* conn, std::uint8_t depth, std::uint32_t red_mask,
                            std::uint32_t green_mask, std::uint32_t blue_mask) {
  PixelFormat f;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  f.depth = depth;
  f.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  // If the server lists no format of this depth, bits_per_pixel stays 0 and is_convertible()
  // refuses the result.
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
  // The screen names its root visual only by id, and the masks sit in the visual's own record, so
  // each depth's visuals are searched for it.
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) {
        return pixel_format_of(conn, screen->root_depth, v.data->red_mask, v.data->green_mask, v.data->blue_mask);
      }
    }
  }
  // With zero masks is_convertible() is false, so a root visual that was not found ends as an
  // unsupported format and not as black pixels.
  return pixel_format_of(conn, screen->root_depth, 0, 0, 0);
}

PixelReader::Channel PixelReader::channel(std::uint32_t mask) {
  Channel c;
  // The default channel has limit 0 and a one-entry table, so a lookup stays in bounds and gives
  // 0.
  if (mask == 0) return c;
  const int bits = std::popcount(mask);
  // Caps the table at 65536 entries. The dropped low bits go into the shift, so a lookup skips
  // them without extra work.
  const int drop = bits > 16 ? bits - 16 : 0;
  c.shift = std::countr_zero(mask) + drop;
  c.limit = (mask >> std::countr_zero(mask)) >> drop;
  const std::uint64_t max = c.limit;
  c.scaled.resize(max + 1);
  // Adding half of max before dividing rounds to nearest. For mask 0xf800 the shift is 11 and max
  // is 31, so value 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
  for (std::uint64_t v = 0; v <= max; ++v) c.scaled[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  return c;
}

PixelReader::PixelReader(const PixelFormat& format)
    : format_(format),
      red_(channel(format.red_mask)),
      green_(channel(format.green_mask)),
      blue_(channel(format.blue_mask)) {
  // Only 16-bit pixels get the combined table of 65536 entries; for other sizes whole_ stays empty
  // and row() must not index it.
  if (format.bits_per_pixel != 16) return;
  whole_.resize(std::size_t{1} << 16);
  for (std::uint32_t p = 0; p < whole_.size(); ++p) {
    whole_[p] = blue_.scaled[(p >> blue_.shift) & blue_.limit] |
                std::uint32_t{green_.scaled[(p >> green_.shift) & green_.limit]} << 8 |
                std::uint32_t{red_.scaled[(p >> red_.shift) & red_.limit]} << 16 | 0xff000000u;
  }
}

template <class Load>
void PixelReader::read_with(Load load, unsigned bytes, const std::uint8_t* s, std::uint8_t* d,
                            std::uint32_t width) const {
  const std::uint8_t* rt = red_.scaled.data();
  const std::uint8_t* gt = green_.scaled.data();
  const std::uint8_t* bt = blue_.scaled.data();
  const int rs = red_.shift, gs = green_.shift, bs = blue_.shift;
  const std::uint32_t rl = red_.limit, gl = green_.limit, bl = blue_.limit;
  // The source moves by the format's pixel size and the output by four bytes. `load` returns the
  // pixel as a native integer, so shifts and masks work the same for each byte order.
  for (std::uint32_t x = 0; x < width; ++x, s += bytes) {
    const std::uint32_t p = load(s);
    const std::uint32_t out = bt[(p >> bs) & bl] | std::uint32_t{gt[(p >> gs) & gl]} << 8 |
                              std::uint32_t{rt[(p >> rs) & rl]} << 16 | 0xff000000u;
    std::memcpy(d + 4ull * x, &out, 4);  // little-endian: B, G, R, A in memory
  }
}

namespace {
using Lanes = std::uint32_t __attribute__((vector_size(16)));

// The nearest 8-bit value of n-bit fields, 8 <= n <= 10, four at a time:
// t / (2^n - 1) is (t + t / 2^n + 1) / 2^n, exactly, for every t that occurs.
Lanes to_eight_bits(Lanes value, int bits) {
  // Half the divisor makes the division round to nearest. For 10 bits and value 512, t is 130560 +
  // 511 = 131071, t >> 10 is 127, and (131071 + 127 + 1) >> 10 is 128, as 131071 / 1023 gives. The
  // largest t, 261376, is far from overflowing a lane.
  const std::uint32_t half = ((1u << bits) - 1) / 2;
  const Lanes t = (value << 8) - value + half;  // × 255 without a 32-bit lane multiply, which SSE2 lacks
  return (t + (t >> bits) + 1u) >> bits;
}

// A field of 8, 9 or 10 bits: what to_eight_bits takes.
bool narrow_field(int bits) { return bits >= 8 && bits <= 10; }
}  // namespace

void PixelReader::row(const std::uint8_t* s, std::uint8_t* d, std::uint32_t width) const {
  const unsigned bytes = format_.bits_per_pixel / 8;
  const bool native = format_.lsb_first == (std::endian::native == std::endian::little);
  const int rb = std::popcount(red_.limit), gb = std::popcount(green_.limit), bb = std::popcount(blue_.limit);
  // All three fields must suit to_eight_bits, whose formula holds just for 8 to 10 bits. The
  // pixels must also be in native byte order, since they are loaded four at a time without
  // swapping.
  if (bytes == 4 && native && narrow_field(rb) && narrow_field(gb) && narrow_field(bb)) {
    // Deep-colour screens: four pixels at a time by arithmetic, as -O2 does
    // not vectorise table lookups.
    const int rs = red_.shift, gs = green_.shift, bs = blue_.shift;  // kept in registers across the stores
    const std::uint32_t rl = red_.limit, gl = green_.limit, bl = blue_.limit;
    std::uint32_t x = 0;
    for (; x + 4 <= width; x += 4, s += 16, d += 16) {
      Lanes p;
      std::memcpy(&p, s, sizeof p);
      const Lanes out = to_eight_bits((p >> bs) & bl, bb) | to_eight_bits((p >> gs) & gl, gb) << 8 |
                        to_eight_bits((p >> rs) & rl, rb) << 16 | 0xff000000u;
      std::memcpy(d, &out, sizeof out);
    }
    // s and d already stand past the converted pixels, so the table path below finishes the rest.
    // Of 10 pixels, 8 are done here and 2 remain.
    width -= x;
  }
  if (bytes == 4 && native) {
    return read_with(
        [](const std::uint8_t* p) {
          std::uint32_t v;
          std::memcpy(&v, p, 4);
          return v;
        },
        4, s, d, width);
  }
  if (bytes == 2 && native) {
    // 16-bit screens: one lookup of the whole pixel.
    for (std::uint32_t x = 0; x < width; ++x, s += 2, d += 4) {
      // Loaded through memcpy because a row may start at an odd address.
      std::uint16_t v;
      std::memcpy(&v, s, 2);
      std::memcpy(d, &whole_[v], 4);
    }
    return;
  }
  const bool lsb = format_.lsb_first;
  read_with(
      [bytes, lsb](const std::uint8_t* p) {
        std::uint32_t v = 0;
        // Builds the pixel from its least significant byte up. With three bytes and the most
        // significant first, b = 0 takes p[2], b = 1 takes p[1] and b = 2 takes p[0].
        for (unsigned b = 0; b < bytes; ++b) v |= static_cast<std::uint32_t>(p[lsb ? b : bytes - 1 - b]) << (8 * b);
        return v;
      },
      bytes, s, d, width);
}

std::array<std::uint32_t, 256> PixelWriter::channel(std::uint32_t mask) {
  std::array<std::uint32_t, 256> scaled{};
  if (mask == 0) return scaled;
  const int shift = std::countr_zero(mask);
  const std::uint64_t max = std::uint64_t{mask} >> shift;
  // Entries are scaled and already shifted into place, so row() only has to OR three of them. For
  // mask 0xf800 and v = 128, (128 × 31 + 127) / 255 is 16, stored as 0x8000.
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
    // Masks do not overlap in a convertible format, so OR cannot mix channels. Pixel bits outside
    // the masks stay 0.
    const std::uint32_t pixel = blue_[s[0]] | green_[s[1]] | red_[s[2]];
    if (bytes == 4 && native) {
      std::memcpy(d, &pixel, 4);
      continue;
    }
    for (unsigned b = 0; b < bytes; ++b) {
      // Byte b of the value goes to the place the server's order gives it, whatever the host's own
      // order is.
      const unsigned byte = format_.lsb_first ? b : bytes - 1 - b;
      d[byte] = static_cast<std::uint8_t>(pixel >> (8 * b));
    }
  }
}

void copy_bgrx_rows(const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst, std::uint32_t width,
                    std::uint32_t height) {
  const std::uint64_t row = 4ull * width;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Source rows may carry padding after 4 × width bytes; it is skipped here and the output is
    // packed.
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
  // The last one to three pixels go byte by byte, as a full vector would run past the end of both
  // buffers.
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
    // Without row padding the whole image is one block, so a single copy will do.
    out.assign(src, src + row * height);
  } else {
    // Reserving first keeps the row inserts from reallocating, and each insert leaves the padding
    // behind.
    out.reserve(row * height);
    for (std::uint32_t y = 0; y < height; ++y) out.insert(out.end(), src + y * src_stride, src + y * src_stride + row);
  }
  copy_with_alpha(out.data(), out.data(), out.size() / 4);
  return out;
}

void convert_rows(const PixelFormat& format, const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst,
                  std::uint32_t width, std::uint32_t height) {
  if (format.is_bgra8()) return copy_bgrx_rows(src, src_stride, dst, width, height);
  // Built once for the image, outside the loop, because filling the tables costs far more than
  // looking up one row.
  const PixelReader reader(format);
  for (std::uint32_t y = 0; y < height; ++y) reader.row(src + y * src_stride, dst + 4ull * width * y, width);
}

}  // namespace borvix::capture::x11
