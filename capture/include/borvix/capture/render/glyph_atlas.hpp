#pragma once
// The overlay's glyph atlas: every overlay character rasterised from the
// embedded font at exactly the size it is drawn at, packed into one R8
// coverage bitmap 1024 texels wide, so text is copied 1:1 with nearest sampling.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "borvix/capture/overlay/glyphs.hpp"

namespace borvix::capture::render {

inline constexpr float TEXT_BASE_PX = 17.0f;
inline constexpr std::uint32_t ATLAS_WIDTH = 1024;
// Printable ASCII from space to "~", then the multiplication sign (close chip).
inline constexpr std::string_view OVERLAY_CHARSET =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\xC3\x97";

using capture::GlyphEntry;
using capture::GlyphMap;
using capture::OverlayFont;

// One atlas build: the glyph map and metrics, and the used rows of the
// coverage bitmap (font.atlas_width x font.atlas_height bytes, row-major).
struct GlyphAtlasImage {
  OverlayFont font;
  std::vector<std::uint8_t> pixels;
};

// The font's own design metrics as its tables report them (font units).
struct FontMetrics {
  int units_per_em = 0;
  int ascender = 0, descender = 0, line_gap = 0;
};

std::span<const std::uint8_t> embedded_font();
bool read_font_metrics(std::span<const std::uint8_t> font, FontMetrics& out);

// Rasterises the charset at size_px. A font that cannot be parsed gives the
// blank 2x2 atlas with no glyphs, ascent = size and line height = 1.3 x size.
GlyphAtlasImage rasterize_glyph_atlas(std::span<const std::uint8_t> font, float size_px);

// The atlas text size for a display scale and UI scale: 17 x max(scale, 1) x ui.
inline float atlas_size_for(double display_scale, double ui_scale) {
  const double scale = std::isnan(display_scale) ? 1.0 : std::max(display_scale, 1.0);
  return static_cast<float>(static_cast<double>(TEXT_BASE_PX) * scale * ui_scale);
}

// A rebuild is due when the size moved by half a pixel or more.
inline bool atlas_needs_rebuild(float current_px, float requested_px) {
  float d = current_px - requested_px;
  return !(d < 0.5f && d > -0.5f);
}

}  // namespace borvix::capture::render
