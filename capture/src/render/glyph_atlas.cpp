/*
 * Rasterises the overlay's characters with stb_truetype into a single-channel coverage atlas and
 * records where each glyph landed and how far it advances. Glyphs are packed left to right in rows
 * on a square staging bitmap, which is then cut to a power-of-two height. A font that cannot be
 * parsed yields a tiny blank atlas with plausible metrics instead of an error.
 */
#include "borvix/capture/render/glyph_atlas.hpp"

#include <algorithm>
#include <cmath>

#include "borvix/common/text.hpp"
#include "render/stb_truetype_impl.hpp"

namespace borvix::capture::render {
namespace {

constexpr std::uint32_t STAGING_SIDE = 1024;

// Four zero bytes fill the 2 by 2 atlas at one byte per texel. The glyph table stays empty, and
// the metrics derive from the size alone, so 20 pixels gives a line height of 26.
GlyphAtlasImage blank_atlas(float size_px) {
  GlyphAtlasImage a;
  a.font.atlas_width = 2;
  a.font.atlas_height = 2;
  a.pixels.assign(4, 0);
  a.font.size_px = size_px;
  a.font.ascent = size_px;
  a.font.line_height = 1.3f * size_px;
  return a;
}

std::uint32_t box_side(int lo, int hi) { return hi > lo ? static_cast<std::uint32_t>(hi - lo) : 0u; }

// Rounds up to a power of two, capped at the staging side: 41 used rows give 64, while 0 or 1 give
// 1.
std::uint32_t atlas_height_for(std::uint32_t used) {
  if (used < 2) return 1;
  std::uint32_t h = 1;
  while (h < used && h < STAGING_SIDE) h <<= 1;
  return h;
}

// stb_truetype takes a bare pointer without a length, so size and offset are checked here first.
// The info keeps pointing into the font bytes, which must outlive it.
bool init_font(stbtt_fontinfo& info, std::span<const std::uint8_t> font) {
  if (font.size() < 12) return false;
  int offset = stbtt_GetFontOffsetForIndex(font.data(), 0);
  if (offset < 0 || static_cast<std::size_t>(offset) >= font.size()) return false;
  return stbtt_InitFont(&info, font.data(), offset) != 0;
}

}  // namespace

bool read_font_metrics(std::span<const std::uint8_t> font, FontMetrics& out) {
  stbtt_fontinfo info{};
  if (!init_font(info, font)) return false;
  stbtt_GetFontVMetrics(&info, &out.ascender, &out.descender, &out.line_gap);
  // units per em: the head table's field at offset 18.
  const unsigned char* em = info.data + info.head + 18;
  // Font tables are big-endian: the bytes 0x03 and 0xE8 read as 1000.
  out.units_per_em = (em[0] << 8) | em[1];
  return true;
}

GlyphAtlasImage rasterize_glyph_atlas(std::span<const std::uint8_t> font, float size_px) {
  stbtt_fontinfo info{};
  if (!init_font(info, font)) return blank_atlas(size_px);

  int ascender = 0, descender = 0, line_gap = 0;
  stbtt_GetFontVMetrics(&info, &ascender, &descender, &line_gap);
  if (ascender - descender <= 0) return blank_atlas(size_px);
  // The size spans ascender to descender, not the em. With 1900 and -500 at 24 pixels the scale is
  // 24 / 2400 = 0.01, which puts the ascent at 19.
  const float scale = size_px / static_cast<float>(ascender - descender);

  GlyphAtlasImage atlas;
  OverlayFont& font_out = atlas.font;
  font_out.size_px = size_px;
  font_out.ascent = static_cast<float>(ascender) * scale;
  font_out.line_height = size_px + static_cast<float>(line_gap) * scale;

  std::vector<std::uint8_t> staging(STAGING_SIDE * STAGING_SIDE, 0);
  std::vector<std::uint8_t> coverage;
  // Packing starts at 1 and leaves one empty texel after each glyph, so filtered sampling does not
  // pick up a neighbour.
  std::uint32_t x = 1, y = 1, row_height = 0, used_height = 0;

  for (char32_t ch : text::to_u32(OVERLAY_CHARSET)) {
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(ch));
    int advance_units = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance_units, &lsb);
    const float advance = static_cast<float>(advance_units) * scale;

    if (stbtt_IsGlyphEmpty(&info, glyph)) {
      // Blank glyphs such as the space take no room in the atlas, but their advance is still
      // needed for layout.
      font_out.glyphs[ch] = GlyphEntry{0, 0, 0, 0, 0, 0, advance};
      continue;
    }
    // floor/ceil of the scaled bounding box, y flipped to grow downwards.
    int left = 0, top = 0, right = 0, bottom = 0;
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &left, &top, &right, &bottom);
    const std::uint32_t width = box_side(left, right);
    const std::uint32_t height = box_side(top, bottom);

    // A glyph 30 wide at x = 1000 would end at 1030, past 1023, so it opens a new row below the
    // tallest glyph of the current one.
    if (x + width > STAGING_SIDE - 1) {
      x = 1;
      y = y + row_height + 1;
      row_height = 0;
    }
    if (y + height + 1 > STAGING_SIDE) {
      // A glyph that no longer fits in height keeps its advance, so text keeps its spacing. The
      // cursor does not move, and a shorter glyph later on may still fit.
      font_out.glyphs[ch] = GlyphEntry{0, 0, 0, 0, 0, 0, advance};
      continue;
    }
    if (width > 0 && height > 0) {
      coverage.assign(static_cast<std::size_t>(width) * height, 0);
      stbtt_MakeGlyphBitmap(&info, coverage.data(), static_cast<int>(width), static_cast<int>(height),
                            static_cast<int>(width), scale, scale, glyph);
      for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t col = 0; col < width; ++col) {
          const std::size_t at = static_cast<std::size_t>(y + row) * STAGING_SIDE + (x + col);
          if (x + col < STAGING_SIDE && at < staging.size()) {
            staging[at] = coverage[static_cast<std::size_t>(row) * width + col];
          }
        }
      }
    }
    // Left and top are offsets from the pen position on the baseline, so top is usually negative
    // for glyphs that rise above it.
    font_out.glyphs[ch] = GlyphEntry{static_cast<float>(x),     static_cast<float>(y),
                                  static_cast<float>(width), static_cast<float>(height),
                                  static_cast<float>(left),  static_cast<float>(top),
                                  advance};
    x = x + width + 1;
    row_height = std::max(row_height, height);
    used_height = std::max(used_height, y + height + 1);
  }

  font_out.atlas_width = ATLAS_WIDTH;
  font_out.atlas_height = atlas_height_for(used_height);
  // Texels were written at a stride of STAGING_SIDE, so dropping the tail keeps rows aligned only
  // while ATLAS_WIDTH equals it.
  staging.resize(static_cast<std::size_t>(ATLAS_WIDTH) * font_out.atlas_height);
  atlas.pixels = std::move(staging);
  return atlas;
}

}  // namespace borvix::capture::render
