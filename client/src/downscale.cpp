#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

#ifdef __SSE2__
// Below this many source pixels per output, sums stay under 2^24 (exact in
// float), the reciprocal's error stays under 1e-4 and every mean that is not
// an exact half lies more than 1/(2*count) > 2e-4 from one: so adding
// 0.5 + 1e-4 and truncating rounds half up exactly as real arithmetic does.
constexpr std::uint64_t kFloatLimit = 2048;
constexpr float kFloatEpsilon = 1e-4f;
inline __m128i load4(const std::uint16_t* a) {
  std::uint64_t v;
  std::memcpy(&v, a, 8);
  return _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128());
}
inline __m128i load4(const std::uint32_t* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)); }
#endif

// The row sums, in versions for AVX2, SSE4.1 and plain code picked at run time.
// Not under the thread sanitizer: the picking runs at load time, before its
// runtime is up, and crashes.
#if defined(__SANITIZE_THREAD__)
#define BORVIX_VECTOR_CLONES
#else
#define BORVIX_VECTOR_CLONES __attribute__((target_clones("avx2", "sse4.1", "default")))
#endif
BORVIX_VECTOR_CLONES void start_row(std::uint16_t* a, const std::uint8_t* row, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) a[k] = row[k];
}
BORVIX_VECTOR_CLONES void add_row(std::uint16_t* a, const std::uint8_t* row, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) a[k] = static_cast<std::uint16_t>(a[k] + row[k]);
}
BORVIX_VECTOR_CLONES void start_row(std::uint32_t* a, const std::uint8_t* row, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) a[k] = row[k];
}
BORVIX_VECTOR_CLONES void add_row(std::uint32_t* a, const std::uint8_t* row, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) a[k] += row[k];
}
#undef BORVIX_VECTOR_CLONES

template <class Acc>
void reduce(const BgraImage& image, const std::vector<std::uint32_t>& xs, const std::vector<std::uint32_t>& ys,
            std::uint32_t target_width, std::uint32_t target_height, std::uint8_t* out) {
  const std::size_t row_bytes = std::size_t(image.width) * 4;
  // Padded by four pixels, so the fixed-width sums below may read past a span.
  std::vector<Acc> acc(row_bytes + 16, 0);
  std::uint32_t widest = 0;
  for (std::uint32_t ox = 0; ox < target_width; ++ox) widest = std::max(widest, xs[ox + 1] - xs[ox]);
  for (std::uint32_t oy = 0; oy < target_height; ++oy) {
    const std::uint32_t y0 = ys[oy], y1 = ys[oy + 1];
    start_row(acc.data(), image.pixels + std::size_t(y0) * row_bytes, row_bytes);
    for (std::uint32_t y = y0 + 1; y < y1; ++y) add_row(acc.data(), image.pixels + std::size_t(y) * row_bytes, row_bytes);
    const std::uint32_t rows = y1 - y0;
    std::uint8_t* dst = out + std::size_t(oy) * target_width * 4;
    for (std::uint32_t ox = 0; ox < target_width; ++ox, dst += 4) {
      const std::uint32_t x0 = xs[ox], x1 = xs[ox + 1];
      const std::uint64_t count = std::uint64_t(rows) * (x1 - x0);
#ifdef __SSE2__
      if (count < kFloatLimit) {
        // Four channels at once in single precision: exact here, see kFloatLimit.
        __m128i sum;
        const Acc* a = acc.data() + std::size_t(x0) * 4;
        if (widest <= 4) {
          // Spans of at most four pixels: always four loads, the extra ones
          // masked off, so the varying span length costs no branch.
          const int n = static_cast<int>(x1 - x0);
          sum = _mm_add_epi32(
              _mm_add_epi32(load4(a), _mm_and_si128(load4(a + 4), _mm_set1_epi32(-(n > 1)))),
              _mm_add_epi32(_mm_and_si128(load4(a + 8), _mm_set1_epi32(-(n > 2))),
                            _mm_and_si128(load4(a + 12), _mm_set1_epi32(-(n > 3)))));
        } else {
          sum = _mm_setzero_si128();
          for (std::uint32_t x = x0; x < x1; ++x) sum = _mm_add_epi32(sum, load4(acc.data() + std::size_t(x) * 4));
        }
        const __m128 mean = _mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(1.0f / float(count)));
        const __m128i rounded = _mm_cvttps_epi32(_mm_add_ps(mean, _mm_set1_ps(0.5f + kFloatEpsilon)));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), _mm_setzero_si128());
        const std::uint32_t packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(dst, &packed, 4);
        continue;
      }
#endif
      std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (std::uint32_t x = x0; x < x1; ++x) {
        const Acc* a = acc.data() + std::size_t(x) * 4;
        s0 += a[0];
        s1 += a[1];
        s2 += a[2];
        s3 += a[3];
      }
      // Rounded half up; the epsilon keeps exact halves from falling short
      // through the reciprocal, and is far below any other fraction.
      const double inv = 1.0 / double(count);
      dst[0] = static_cast<std::uint8_t>(double(s0) * inv + 0.5 + 1e-9);
      dst[1] = static_cast<std::uint8_t>(double(s1) * inv + 0.5 + 1e-9);
      dst[2] = static_cast<std::uint8_t>(double(s2) * inv + 0.5 + 1e-9);
      dst[3] = static_cast<std::uint8_t>(double(s3) * inv + 0.5 + 1e-9);
    }
  }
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
  // Vertical sums first, into one wide accumulator row (16-bit while the rows
  // per output fit, so the adds vectorise twice as wide); then the horizontal
  // sums on that one row.
  std::uint32_t max_rows = 0;
  for (std::uint32_t oy = 0; oy < target_height; ++oy) max_rows = std::max(max_rows, ys[oy + 1] - ys[oy]);
  if (max_rows <= 257) {
    reduce<std::uint16_t>(image, xs, ys, target_width, target_height, out.data());
  } else {
    reduce<std::uint32_t>(image, xs, ys, target_width, target_height, out.data());
  }
  return out;
}

}  // namespace borvix::client
