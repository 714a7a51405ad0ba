/*
 * Turns a raw BGRA capture into compressed picture bytes. make_bgra_image checks dimensions and
 * buffer length, so the later loops can walk the pixels without bounds checks. encode_capture then
 * rejects black images, shrinks to the size from target_size, encodes as lossless WebP and, when
 * that exceeds the byte limit, tries JPEG from the same reduced pixels. Failures come back as
 * EncodeError values.
 */
#include <limits>

#include "borvix/client/picture.hpp"

namespace borvix::client {

namespace {
using Clock = std::chrono::steady_clock;
Clock::duration since(Clock::time_point start) {
  auto d = Clock::now() - start;
  return d < Clock::duration::zero() ? Clock::duration::zero() : d;
}
}  // namespace

Result<BgraImage, EncodeError> make_bgra_image(const std::uint8_t* pixels, std::uint64_t len, std::uint32_t width,
                                               std::uint32_t height) {
  if (width == 0 || height == 0) return tl::unexpected(EncodeError::empty(width, height));
  const std::uint64_t row = std::uint64_t(width) * 4;
  // Dividing first keeps row * height from wrapping around, which would let a short buffer pass
  // the length check below.
  if (row > std::numeric_limits<std::uint64_t>::max() / height) {
    return tl::unexpected(EncodeError::too_large_for_jpeg(width, height));
  }
  // For 1920x1080, row is 7680 and needed is 8294400. A longer buffer is accepted, but only the
  // needed bytes are recorded.
  const std::uint64_t needed = row * height;
  if (len < needed || !pixels) return tl::unexpected(EncodeError::buffer_too_small(width, height, len, needed));
  return BgraImage{pixels, needed, width, height};
}

// Samples a coarse grid first, so ordinary captures return early, then scans every pixel before
// answering true. A height of 1080 gives a row step of 17. Alpha is ignored.
bool is_entirely_black(const BgraImage& image) {
  const std::uint32_t w = image.width, h = image.height;
  const std::uint32_t row_step = std::max<std::uint32_t>(1, (h + 63) / 64);
  const std::uint32_t col_step = std::max<std::uint32_t>(1, (w + 63) / 64);
  const std::size_t stride = std::size_t(w) * 4;
  for (std::uint64_t y = 0; y < h; y += row_step) {
    const std::uint8_t* row = image.pixels + y * stride;
    for (std::uint64_t x = 0; x < w; x += col_step) {
      const std::uint8_t* p = row + x * 4;
      if (p[0] | p[1] | p[2]) return false;
    }
  }
  const std::uint64_t n = std::uint64_t(w) * h;
  const std::uint8_t* p = image.pixels;
  for (std::uint64_t i = 0; i < n; ++i, p += 4) {
    if (p[0] | p[1] | p[2]) return false;
  }
  return true;
}

std::pair<std::uint32_t, std::uint32_t> target_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_side) {
  const std::uint64_t m = std::max(width, height);
  if (max_side == 0 || m <= max_side) return {width, height};
  auto scale = [&](std::uint64_t side) {
    // Adding m / 2 rounds to nearest, and the floor of 1 keeps thin images from vanishing. With
    // max_side 1568, 3840x2160 becomes 1568x882.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (side * max_side + m / 2) / m));
  };
  return {scale(width), scale(height)};
}

Result<EncodedPicture, EncodeError> encode_capture(const BgraImage& image, const EncodeSettings& settings) {
  if (is_entirely_black(image)) return tl::unexpected(EncodeError::black(image.width, image.height));
  const auto resize_start = Clock::now();
  const auto [tw, th] = target_size(image.width, image.height, settings.max_side);

  std::vector<std::uint8_t> scaled;
  BgraImage pixels = image;
  if (tw < image.width || th < image.height) {
    auto r = downscale_box(image, tw, th);
    if (!r) return tl::unexpected(r.error());
    scaled = std::move(*r);
    // The view only points into scaled, which must therefore stay alive and unchanged until the
    // JPEG attempt is over.
    pixels = BgraImage{scaled.data(), scaled.size(), tw, th};
  }
  EncodedPicture out;
  out.resize_time = since(resize_start);
  const auto encode_start = Clock::now();

  const std::size_t count = std::size_t(tw) * th;
  std::vector<std::uint8_t> rgb(count * 3);
  {
    const std::uint8_t* s = pixels.pixels;
    std::uint8_t* d = rgb.data();
    for (std::size_t i = 0; i < count; ++i, s += 4, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  auto webp = encode_webp_lossless_rgb(rgb.data(), tw, th);
  // Swapping with an empty vector frees the RGB copy before JPEG encoding needs memory.
  std::vector<std::uint8_t>().swap(rgb);
  if (!webp) return tl::unexpected(webp.error());
  out.bytes = std::move(*webp);
  out.format = ImageFormat::Webp;

  if (settings.max_bytes > 0 && out.bytes.size() > settings.max_bytes && tw <= 65535 && th <= 65535) {
    auto jpeg = encode_jpeg_bgra(pixels, settings.jpeg_quality);
    // A failed or larger JPEG is dropped and the WebP stays, so the result can still exceed
    // max_bytes.
    if (jpeg && jpeg->size() < out.bytes.size()) {
      out.bytes = std::move(*jpeg);
      out.format = ImageFormat::Jpeg;
    }
  }
  out.encode_time = since(encode_start);
  out.width = tw;
  out.height = th;
  out.source_width = image.width;
  out.source_height = image.height;
  return out;
}

}  // namespace borvix::client
