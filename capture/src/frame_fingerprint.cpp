/*
 * Hashes a captured frame's size and visible pixels into 64 bits, in the style of FNV-1a. Pixels
 * are mixed eight bytes at a time, with single bytes for each row's tail.
 */
#include <algorithm>
#include <cstring>

#include "borvix/capture/frame.hpp"

namespace borvix::capture {

namespace {
constexpr std::uint64_t kPrime = 0x100000001b3ull;
inline void mix_u64_bytes(std::uint64_t& h, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (8 * i)) & 0xffu;
    h *= kPrime;
  }
}
}  // namespace

std::uint64_t frame_fingerprint(const CapturedFrame& frame) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const PixelSize size = frame.pixel_size();
  mix_u64_bytes(h, size.width);
  mix_u64_bytes(h, size.height);
  // Limits hashing to four bytes per pixel, so padding at the end of a row cannot change the
  // result.
  const std::uint64_t row = std::min<std::uint64_t>(frame.stride, 4ull * size.width);
  // A zero stride would otherwise keep the loop from advancing.
  const std::uint64_t chunk = frame.stride == 0 ? 1 : frame.stride;
  const std::uint8_t* p = frame.pixels.data();
  const std::uint64_t total = frame.pixels.size();
  for (std::uint64_t at = 0; at < total; at += chunk) {
    const std::uint64_t take = std::min(std::min(chunk, total - at), row);
    const std::uint8_t* c = p + at;
    std::uint64_t i = 0;
    for (; i + 8 <= take; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, c + i, 8);  // little-endian host
      h = (h ^ v) * kPrime;
    }
    for (; i < take; ++i) h = (h ^ c[i]) * kPrime;
  }
  return h;
}

}  // namespace borvix::capture
