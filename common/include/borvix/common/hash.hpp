/*
 * Computes FNV-1a hashes, at compile time if wanted: each byte is xored in before the wrapping
 * multiplication; empty text gives the starting value.
 */
#pragma once
#include <cstdint>
#include <string_view>

namespace borvix {

constexpr std::uint32_t fnv1a32(std::string_view s) {
  std::uint32_t h = 0x811c9dc5u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x01000193u;
  }
  return h;
}

constexpr std::uint64_t fnv1a64(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace borvix
