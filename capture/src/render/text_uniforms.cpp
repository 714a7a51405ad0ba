/*
 * Lays out text runs as glyph quads and packs them into the text program's uniform block.
 * Positions stay in viewport pixels and atlas coordinates in texels; the sizes stored in params
 * let the shader scale both. Both steps stop at MAX_GLYPHS, so the packed arrays cannot overflow.
 */
#include "borvix/capture/render/text_uniforms.hpp"

#include <algorithm>
#include <cmath>


namespace borvix::capture::render {

std::vector<GlyphQuad> build_glyph_quads(std::span<const TextRun> runs, const OverlayFont& font) {
  std::vector<GlyphQuad> quads;
  for (const TextRun& run : runs) {
    // Written as a negation so that a NaN opacity is skipped too.
    if (!(run.alpha > 0) || run.text.empty()) continue;
    // Rounded half away from zero; the pen advances unrounded.
    double pen = std::round(run.x);
    const double baseline = std::round(static_cast<double>(run.y) + font.ascent);
    for (char32_t ch : run.text) {
      auto it = font.glyphs.find(ch);
      if (it == font.glyphs.end()) continue;
      const GlyphEntry& g = it->second;
      // A glyph without area, such as a space, makes no quad but still moves the pen; a character
      // the font lacks does neither.
      if (g.width > 0 && g.height > 0) {
        // The limit ends the frame's text, not just this run.
        if (quads.size() == MAX_GLYPHS) return quads;
        quads.push_back(GlyphQuad{static_cast<float>(std::round(pen + g.bearing_x)),
                                  static_cast<float>(std::round(baseline + g.bearing_y)), g.width, g.height, g.atlas_x,
                                  g.atlas_y, run.alpha});
      }
      // From pen 10 with advance 7.4, glyphs without bearing land at 17 and 25; rounding each
      // advance would put the second at 24.
      pen += g.advance;
    }
  }
  return quads;
}

std::uint32_t pack_text_uniforms(std::span<const GlyphQuad> quads, float viewport_width, float viewport_height,
                                 std::uint32_t atlas_width, std::uint32_t atlas_height, TextUniforms& out) {
  out.params = {viewport_width, viewport_height, static_cast<float>(atlas_width), static_cast<float>(atlas_height)};
  out.color = {1, 1, 1, 1};
  // Clears what an earlier, longer text left behind.
  out.rects.fill(Vec4{});
  out.uvs.fill(Vec4{});
  const std::size_t n = std::min<std::size_t>(quads.size(), MAX_GLYPHS);
  for (std::size_t i = 0; i < n; ++i) {
    const GlyphQuad& q = quads[i];
    out.rects[i] = {q.x, q.y, q.width, q.height};
    out.uvs[i] = {q.atlas_x, q.atlas_y, q.alpha, 0};
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace borvix::capture::render
