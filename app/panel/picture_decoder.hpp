#pragma once
// Reads a stored picture back into BGRA pixels, as the format it was stored
// in (never guessed from the bytes). A picture whose pixels would need more
// than the memory limit (512 MiB) is refused before anything is allocated.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "borvix/client/picture.hpp"
#include "borvix/common/result.hpp"

namespace borvix::app {

inline constexpr std::uint64_t kDecodeMemoryLimit = 512ull * 1024 * 1024;

struct DecodedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra;  // rows top to bottom, 8 bits a channel, alpha opaque where absent
};

// The error is the decoder's text.
TextResult<DecodedPicture> decode_picture(std::string_view bytes, client::ImageFormat format,
                                          std::uint64_t memory_limit = kDecodeMemoryLimit);

}  // namespace borvix::app
