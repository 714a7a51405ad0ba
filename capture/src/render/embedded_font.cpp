#include "borvix/capture/render/glyph_atlas.hpp"

namespace borvix::capture::render {

// Defined in the source generated from the font file at configure time.
extern const std::uint8_t OVERLAY_FONT_DATA[];
extern const std::size_t OVERLAY_FONT_SIZE;

std::span<const std::uint8_t> embedded_font() { return {OVERLAY_FONT_DATA, OVERLAY_FONT_SIZE}; }

}  // namespace borvix::capture::render
