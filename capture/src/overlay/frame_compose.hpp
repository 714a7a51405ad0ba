#pragma once
// One overlay frame for the renderer: the backdrop scene and the glyph quads
// of every text run, composed from a window's overlay state.
#include <array>
#include <string>
#include <vector>

#include "borvix/capture/overlay/glyphs.hpp"
#include "borvix/capture/overlay/overlay_state.hpp"
#include "borvix/capture/render/overlay_scene.hpp"
#include "borvix/capture/render/text_uniforms.hpp"

namespace borvix::capture {

// Where the held pictures lie in the held-pictures texture.
struct HeldAtlasInfo {
  std::array<render::Vec4, 4> sources{};  // (x, y, width, height) in texels
  render::Vec4 atlas{1, 1, 0, 0};
  std::uint64_t count = 0;
};

struct FrameParams {
  float dim = 0.4f;
  std::array<float, 3> accent{0.13f, 0.79f, 0.94f};
  float loupe_opacity = 0;
};

using render::TextRun;

struct ComposedFrame {
  render::OverlayScene scene;
  std::vector<TextRun> runs;
  std::vector<GlyphQuad> glyphs;  // at most MAX_GLYPHS
};

ComposedFrame compose_overlay_frame(const OverlayView& view, const OverlayFont& font, const HeldAtlasInfo& held,
                                    const FrameParams& params);

}  // namespace borvix::capture
