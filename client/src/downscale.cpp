#include <vector>

#include "borvix/client/picture.hpp"

namespace borvix::client {

namespace {
// For each output index, the first source index it averages; entry n is `src`.
// Source pixel j belongs to output i when i*s < j + 0.5 <= (i+1)*s, s = src/dst,
// which in integers is 2*i*src < (2j+1)*dst <= 2*(i+1)*src.
std::vector<std::uint32_t> spans(std::uint32_t src, std::uint32_t dst) {
  std::vector<std::uint32_t> start(dst + 1, src);
  std::uint32_t i = 0;
  start[0] = 0;
  for (std::uint64_t j = 0; j < src; ++j) {
    // Output owning j: the smallest i with (2j+1)*dst <= 2*(i+1)*src.
    std::uint64_t owner = ((2 * j + 1) * dst + 2 * std::uint64_t(src) - 1) / (2 * std::uint64_t(src)) - 1;
    while (i < owner) start[++i] = static_cast<std::uint32_t>(j);
  }
  while (i < dst) start[++i] = src;
  return start;
}
}  // namespace

Result<std::vector<std::uint8_t>, EncodeError> downscale_box(const BgraImage& image, std::uint32_t target_width,
                                                             std::uint32_t target_height) {
  const std::uint32_t w = image.width, h = image.height;
  if (target_width == 0 || target_height == 0 || target_width > w || target_height > h || !image.pixels ||
      image.len < std::uint64_t(w) * h * 4) {
    return tl::unexpected(EncodeError::resize(w, h, target_width, target_height));
  }
  const auto xs = spans(w, target_width);
  const auto ys = spans(h, target_height);
  std::vector<std::uint8_t> out(std::size_t(target_width) * target_height * 4, 0);
  // Vertical sums first: one wide accumulator row, added to with plain loops
  // the compiler vectorises; then the horizontal sums on that one row.
  std::vector<std::uint32_t> acc(std::size_t(w) * 4);
  const std::size_t row_bytes = std::size_t(w) * 4;
  for (std::uint32_t oy = 0; oy < target_height; ++oy) {
    std::fill(acc.begin(), acc.end(), 0u);
    const std::uint32_t y0 = ys[oy], y1 = ys[oy + 1];
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint8_t* row = image.pixels + std::size_t(y) * row_bytes;
      std::uint32_t* a = acc.data();
      for (std::size_t k = 0; k < row_bytes; ++k) a[k] += row[k];
    }
    const std::uint32_t rows = y1 - y0;
    std::uint8_t* dst = out.data() + std::size_t(oy) * target_width * 4;
    for (std::uint32_t ox = 0; ox < target_width; ++ox) {
      const std::uint32_t x0 = xs[ox], x1 = xs[ox + 1];
      std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (std::uint32_t x = x0; x < x1; ++x) {
        const std::uint32_t* a = acc.data() + std::size_t(x) * 4;
        s0 += a[0];
        s1 += a[1];
        s2 += a[2];
        s3 += a[3];
      }
      // Rounded half up; the epsilon keeps exact halves from falling short
      // through the reciprocal, and is far below any other fraction.
      const double inv = 1.0 / double(std::uint64_t(rows) * (x1 - x0));
      dst[0] = static_cast<std::uint8_t>(s0 * inv + 0.5 + 1e-9);
      dst[1] = static_cast<std::uint8_t>(s1 * inv + 0.5 + 1e-9);
      dst[2] = static_cast<std::uint8_t>(s2 * inv + 0.5 + 1e-9);
      dst[3] = static_cast<std::uint8_t>(s3 * inv + 0.5 + 1e-9);
      dst += 4;
    }
  }
  return out;
}

}  // namespace borvix::client
