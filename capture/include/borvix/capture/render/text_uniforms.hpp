#pragma once
// The text program's uniform block (std140, 14368 bytes), and the builder that
// turns a frame's text runs into glyph quads for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "borvix/capture/overlay/glyphs.hpp"
#include "borvix/capture/render/overlay_scene.hpp"

namespace borvix::capture::render {

using capture::GlyphQuad;
using capture::MAX_GLYPHS;

struct TextUniforms {
  Vec4 params;  // (viewport width, viewport height, atlas width, atlas height)
  Vec4 color;
  std::array<Vec4, MAX_GLYPHS> rects;  // (x, y, width, height), window pixels
  std::array<Vec4, MAX_GLYPHS> uvs;    // (atlas x, atlas y, alpha, 0)
};

inline constexpr std::size_t TEXT_UNIFORMS_SIZE = 14368;
static_assert(sizeof(TextUniforms) == TEXT_UNIFORMS_SIZE);
static_assert(offsetof(TextUniforms, params) == 0);
static_assert(offsetof(TextUniforms, color) == 16);
static_assert(offsetof(TextUniforms, rects) == 32);
static_assert(offsetof(TextUniforms, uvs) == 7200);

// One run of overlay text: x and y are the top-left of its line in window
// pixels, alpha its current opacity.
struct TextRun {
  std::u32string text;
  float x = 0, y = 0;
  float alpha = 1;
};

// Lays the runs out in list order into at most MAX_GLYPHS quads at whole
// pixels; the run that reaches the limit and every later run lose the rest.
// Pure layout: built into the portable library with the overlay that uses it.
std::vector<GlyphQuad> build_glyph_quads(std::span<const TextRun> runs, const OverlayFont& font);

// The whole block for one frame: white text, the quads' own opacities, every
// slot past the quads zero. Answers the instance count (at most MAX_GLYPHS).
std::uint32_t pack_text_uniforms(std::span<const GlyphQuad> quads, float viewport_width, float viewport_height,
                                 std::uint32_t atlas_width, std::uint32_t atlas_height, TextUniforms& out);

}  // namespace borvix::capture::render
