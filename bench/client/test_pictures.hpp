#pragma once
// Generated pictures: a text-heavy screenshot and a photo-like scene.
#include <cstdint>
#include <vector>

#include "borvix/client/picture.hpp"

namespace bench {

struct Picture {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  borvix::client::BgraImage view() const { return {bgra.data(), bgra.size(), width, height}; }
};

// A light window with a title bar, a sidebar and lines of dark glyph-like marks.
const Picture& screenshot(std::uint32_t width, std::uint32_t height);
// Smooth gradients with fine noise, the way a photograph compresses.
const Picture& photo(std::uint32_t width, std::uint32_t height);

}  // namespace bench
