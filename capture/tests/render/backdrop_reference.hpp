#pragma once
// A plain C++ reading of the backdrop and text programs, pixel by pixel, that
// the GL output is compared against.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "borvix/capture/render/glyph_atlas.hpp"
#include "borvix/capture/render/text_uniforms.hpp"
#include "borvix/capture/render/uniforms.hpp"

namespace borvix::capture::render::testing {

// A BGRA image, rows top to bottom, width x 4 bytes each.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  std::array<float, 3> rgb(std::int64_t x, std::int64_t y) const;  // clamped to the edges
};

using Rgb = std::array<float, 3>;

// The backdrop's colour at the centre of window pixel (x, y), for frames whose
// texture is the window's size (rotation 0) and for exact texel centres.
Rgb reference_backdrop(const Uniforms& u, const Image& frame, const Image& held, std::uint32_t x, std::uint32_t y);

// Blends the glyph quads over an R,G,B float image (width x height x 3).
void reference_text(std::vector<float>& rgb, std::uint32_t width, std::span<const GlyphQuad> quads,
                     const GlyphAtlasImage& atlas);

}  // namespace borvix::capture::render::testing
