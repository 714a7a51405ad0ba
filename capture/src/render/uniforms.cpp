/*
 * Flattens an overlay scene into the fixed block of floats that the backdrop program reads.
 * Optional parts need a plain value there: a missing rectangle becomes all zeros, a missing index
 * -1 and a flag 0 or 1. The display's rotation selects the mapping from window coordinates to the
 * frozen image.
 */
#include "borvix/capture/render/uniforms.hpp"

#include <algorithm>

namespace borvix::capture::render {
namespace {

// With transform read as two columns and the offset added, the second row sends (x, y) to (y, 1 -
// x); the offset brings a negated coordinate back into 0 to 1.
struct RotationRow {
  Vec4 transform;
  float offset_x, offset_y;
};

// The frozen frame is the unrotated scanout image; these rows map a window
// coordinate onto it for each quarter turn of the display.
constexpr RotationRow ROTATIONS[4] = {
    {{1, 0, 0, 1}, 0, 0},
    {{0, -1, 1, 0}, 0, 1},
    {{-1, 0, 0, -1}, 1, 1},
    {{0, 1, -1, 0}, 1, 0},
};

Rect or_zero(const std::optional<Rect>& r) { return r ? *r : Rect{}; }

// False for the zero rectangle that stands for an absent one.
bool has_area(const Rect& r) { return r.right > r.left && r.bottom > r.top; }

}  // namespace

Uniforms pack_overlay_uniforms(const OverlayScene& scene, std::uint8_t rotation) {
  Uniforms u{};
  // The mask keeps the index inside the table: 5 selects row 1.
  const RotationRow& row = ROTATIONS[rotation & 3];
  const std::uint32_t count = std::min<std::uint32_t>(scene.region_count, 4);

  // A focused selection sets the flag even when it is empty; otherwise one of the first count
  // regions must have area.
  bool has_selection = scene.focused_selection.has_value();
  if (!has_selection) {
    has_selection = std::any_of(scene.regions.begin(), scene.regions.begin() + count, has_area);
  }

  u.uv_transform = row.transform;
  u.uv_offset_dim = {row.offset_x, row.offset_y, scene.dim, has_selection ? 1.0f : 0.0f};
  u.selection = or_zero(scene.focused_selection);
  // Handle numbers are sent as floats, with -1 for none so that handle 0 stays distinct.
  u.metrics = {scene.border_width, scene.handle_half_size, scene.show_handles ? 1.0f : 0.0f,
               scene.hovered_handle ? static_cast<float>(*scene.hovered_handle) : -1.0f};
  u.loupe_label = or_zero(scene.loupe_label);
  u.loupe = scene.loupe ? Vec4{scene.loupe->centre_x, scene.loupe->centre_y, scene.loupe->radius, scene.loupe->zoom}
                        : Vec4{};
  u.cursor_viewport = scene.cursor_viewport;
  u.swatch = or_zero(scene.swatch);
  u.accent = {scene.accent[0], scene.accent[1], scene.accent[2], PILL_OPACITY};
  u.fade = {std::clamp(scene.loupe_opacity, 0.0f, 1.0f), 0, 0, 0};
  u.prompt = or_zero(scene.prompt);
  u.caret = or_zero(scene.caret);
  u.tier_pill = or_zero(scene.tier_pill);
  u.tier_chevron = or_zero(scene.tier_chevron);
  u.tier_menu = or_zero(scene.tier_menu);
  u.tier_chosen = or_zero(scene.tier_chosen);
  u.hovered = or_zero(scene.hovered);
  u.selection_head = or_zero(scene.selection_head);
  u.selection_body = or_zero(scene.selection_body);
  u.selection_tail = or_zero(scene.selection_tail);
  u.copy_button = or_zero(scene.copy_button);
  u.regions = scene.regions;
  u.region_badge = scene.region_badges;
  u.region_close = scene.region_closes;
  // The held count cannot exceed the regions sent: 3 held with 2 regions is packed as 2.
  u.region_meta = {static_cast<float>(count),
                   scene.focused_index ? static_cast<float>(*scene.focused_index) : -1.0f,
                   static_cast<float>(std::min(scene.held_count, count)), 0};
  u.held_src = scene.held_sources;
  u.held_atlas = scene.held_atlas_size;
  return u;
}

}  // namespace borvix::capture::render
