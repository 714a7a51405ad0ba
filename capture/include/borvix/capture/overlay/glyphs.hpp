#pragma once
// The glyph map the overlay lays text out with and the glyph quads it hands
// the text pass. The renderer's atlas fills an OverlayFont; the layout only
// reads it.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace borvix::capture {

struct GlyphEntry {
  float atlas_x = 0, atlas_y = 0;  // top-left texel in the atlas
  float width = 0, height = 0;     // box in pixels; 0 when nothing is drawn
  float bearing_x = 0, bearing_y = 0;  // box corner from the pen on the baseline (y down)
  float advance = 0;                   // pen movement, unrounded
};

using GlyphMap = std::unordered_map<char32_t, GlyphEntry>;

struct OverlayFont {
  GlyphMap glyphs;
  float ascent = 0;       // baseline below a line's top
  float line_height = 0;  // distance between baselines
  float size_px = 0;
  std::uint32_t atlas_width = 0, atlas_height = 0;
};

inline constexpr std::size_t MAX_GLYPHS = 448;

// One glyph instance of the text pass: its quad in window pixels, the atlas
// texel of its top-left corner and its opacity.
struct GlyphQuad {
  float x = 0, y = 0, width = 0, height = 0;
  float atlas_x = 0, atlas_y = 0;
  float alpha = 1;
};

// Sum of advances; characters without an entry count 0.
float text_width(const GlyphMap& glyphs, std::u32string_view text);

}  // namespace borvix::capture
