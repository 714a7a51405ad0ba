#pragma once
// The backdrop program's uniform block, laid out as std140 with 39 vec4s.
// The GLSL block in backdrop_shader.cpp declares the same members in the same
// order; the offsets below are what both sides rely on.
#include <array>
#include <cstddef>
#include <cstdint>

#include "borvix/capture/render/overlay_scene.hpp"

namespace borvix::capture::render {

struct Uniforms {
  Vec4 uv_transform;   // column-major 2x2 (m00, m01, m10, m11)
  Vec4 uv_offset_dim;  // (uv offset x, uv offset y, dim, has_selection)
  Rect selection;
  Vec4 metrics;  // (border width, handle half size, show handles, hovered handle index)
  Rect loupe_label;
  Vec4 loupe;  // (centre x, centre y, radius, zoom)
  Vec4 cursor_viewport;
  Rect swatch;
  Vec4 accent;  // (r, g, b, pill opacity)
  Vec4 fade;    // (loupe opacity, 0, 0, 0)
  Rect prompt;
  Rect caret;
  Rect tier_pill;
  Rect tier_chevron;
  Rect tier_menu;
  Rect tier_chosen;
  Rect hovered;
  Rect selection_head;
  Rect selection_body;
  Rect selection_tail;
  Rect copy_button;
  std::array<Rect, 4> regions;
  std::array<Rect, 4> region_badge;
  std::array<Rect, 4> region_close;
  Vec4 region_meta;  // (count, focused index, held count, 0)
  std::array<Vec4, 4> held_src;
  Vec4 held_atlas;
};

inline constexpr std::size_t UNIFORMS_SIZE = 624;
static_assert(sizeof(Uniforms) == UNIFORMS_SIZE);
static_assert(offsetof(Uniforms, uv_transform) == 0);
static_assert(offsetof(Uniforms, uv_offset_dim) == 16);
static_assert(offsetof(Uniforms, selection) == 32);
static_assert(offsetof(Uniforms, metrics) == 48);
static_assert(offsetof(Uniforms, loupe_label) == 64);
static_assert(offsetof(Uniforms, loupe) == 80);
static_assert(offsetof(Uniforms, cursor_viewport) == 96);
static_assert(offsetof(Uniforms, swatch) == 112);
static_assert(offsetof(Uniforms, accent) == 128);
static_assert(offsetof(Uniforms, fade) == 144);
static_assert(offsetof(Uniforms, prompt) == 160);
static_assert(offsetof(Uniforms, caret) == 176);
static_assert(offsetof(Uniforms, tier_pill) == 192);
static_assert(offsetof(Uniforms, tier_chevron) == 208);
static_assert(offsetof(Uniforms, tier_menu) == 224);
static_assert(offsetof(Uniforms, tier_chosen) == 240);
static_assert(offsetof(Uniforms, hovered) == 256);
static_assert(offsetof(Uniforms, selection_head) == 272);
static_assert(offsetof(Uniforms, selection_body) == 288);
static_assert(offsetof(Uniforms, selection_tail) == 304);
static_assert(offsetof(Uniforms, copy_button) == 320);
static_assert(offsetof(Uniforms, regions) == 336);
static_assert(offsetof(Uniforms, region_badge) == 400);
static_assert(offsetof(Uniforms, region_close) == 464);
static_assert(offsetof(Uniforms, region_meta) == 528);
static_assert(offsetof(Uniforms, held_src) == 544);
static_assert(offsetof(Uniforms, held_atlas) == 608);

inline constexpr float PILL_OPACITY = 0.82f;

// Packs a scene for a frozen frame of the given rotation code (0..3, quarter
// turns; anything above 3 is taken modulo 4).
Uniforms pack_overlay_uniforms(const OverlayScene& scene, std::uint8_t rotation);

}  // namespace borvix::capture::render
