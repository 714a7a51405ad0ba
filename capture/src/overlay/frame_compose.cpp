// Composing one overlay frame: regions, chips, handles, loupe and prompt, and
// the text runs turned into glyph quads.
#include "overlay/frame_compose.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "borvix/common/text.hpp"
#include "overlay/prompt_layout.hpp"
#include "overlay/selection_model.hpp"

namespace borvix::capture {

namespace {

FRect to_frect(const IRect& r) {
  return FRect{static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1), static_cast<float>(r.y1)};
}

std::u32string u32(std::string_view s) { return text::to_u32(s); }

// A character without a glyph counts as zero width, so measuring goes on.
float glyph_advance(const GlyphMap& g, char32_t c) {
  auto it = g.find(c);
  return it == g.end() ? 0.0f : it->second.advance;
}

}  // namespace

// Fills the scene from the view step by step while collecting text runs, which become glyph quads
// at the end. Parts that do not apply keep the scene's default values.
ComposedFrame compose_overlay_frame(const OverlayView& view, const OverlayFont& font, const HeldAtlasInfo& held,
                                    const FrameParams& params) {
  ComposedFrame out;
  auto& sc = out.scene;
  const auto& sel = view.selection;
  const float W = static_cast<float>(sel.bounds.x), H = static_cast<float>(sel.bounds.y);
  const float L = font.line_height;
  const auto u = layout_units(sel);
  const float chrome = static_cast<float>(sel.chrome_scale);

  // 1. Regions and held sources.
  const std::size_t count = std::min(sel.regions.size(), MAX_REGIONS);
  for (std::size_t i = 0; i < count; ++i) sc.regions[i] = to_frect(sel.regions[i].normalized());
  sc.region_count = static_cast<std::uint32_t>(count);
  if (sel.focused) sc.focused_index = static_cast<std::uint32_t>(*sel.focused);
  // Limited by both the view and the atlas, so a region is not treated as held before both know
  // about it.
  const std::size_t h = static_cast<std::size_t>(std::min<std::uint64_t>(held.count, sel.held));
  sc.held_count = static_cast<std::uint32_t>(h);
  for (std::size_t i = 0; i < h && i < 4; ++i) {
    // Region i finds its source through its slot number, which need not equal i. Slots above 3 are
    // skipped, and that source keeps its default.
    if (i < sel.held_slots.size() && sel.held_slots[i] <= 3) sc.held_sources[i] = held.sources[sel.held_slots[i]];
  }
  sc.held_atlas_size = held.atlas;

  // 2. Focused selection and handles.
  if (sel.focused && *sel.focused < sel.regions.size() && !sel.regions[*sel.focused].normalized().empty()) {
    sc.focused_selection = to_frect(sel.regions[*sel.focused].normalized());
    // Handles show only while the selection is settled or being resized. Held regions come first
    // in the list, so an index below the held count gets none.
    sc.show_handles = (sel.drag.kind == DragKind::Settled || sel.drag.kind == DragKind::Resizing) &&
                      *sel.focused >= sel.held;
    if (sel.hovered_handle) sc.hovered_handle = static_cast<std::uint8_t>(*sel.hovered_handle);
  }

  // 3. Metrics.
  bool any_region = std::any_of(sel.regions.begin(), sel.regions.end(), [](const IRect& r) { return !r.empty(); });
  if (any_region) {
    sc.border_width = 2 * chrome;
    sc.handle_half_size = 5 * chrome;
  }

  // 4. Chips with their labels.
  for (std::size_t i = 0; i < count; ++i) {
    auto chips = region_chips(sel, i);
    if (!chips) continue;
    sc.region_badges[i] = to_frect(chips->badge);
    sc.region_closes[i] = to_frect(chips->close);
    // Builds a one-character label: index 0 gives "1" and index 1 gives "2". This yields digits
    // only up to index 8.
    std::u32string number(1, static_cast<char32_t>(U'1' + i));
    const auto& b = chips->badge;
    const auto& c = chips->close;
    // Centres the line on the badge: edges 10 and 30 with a line height of 16 give 20 - 8 = 12.
    // The sum is taken in 64 bits so that large coordinates cannot overflow.
    float label_y = static_cast<float>((std::int64_t{b.y0} + b.y1) / 2) - L / 2;
    out.runs.push_back(TextRun{number,
                               static_cast<float>((std::int64_t{b.x0} + b.x1) / 2) - text_width(font.glyphs, number) / 2,
                               label_y, 1});
    out.runs.push_back(TextRun{U"\u00D7",
                               static_cast<float>((std::int64_t{c.x0} + c.x1) / 2) - glyph_advance(font.glyphs, 0xD7) / 2,
                               label_y, 1});
  }

  // 5. Loupe.
  if (sel.drag.kind != DragKind::Moving && sel.pointer_seen && params.loupe_opacity > 0) {
    const float px = static_cast<float>(sel.pointer.x), py = static_cast<float>(sel.pointer.y);
    auto readout = u32(std::to_string(sel.pointer.x) + ", " + std::to_string(sel.pointer.y));
    const float R = 56 * chrome;
    // The loupe sits right of the pointer and flips left when it would cross the edge. With W
    // 1000, R 56 and u.q 8, a pointer at 800 gives 864, while at 900 the far side would be 1020,
    // so the centre becomes 836. The next line does the same vertically.
    const float cx = px + u.q + 2 * R > W ? px - u.q - R : px + u.q + R;
    const float cy = py + u.q + 2 * R > H ? py - u.q - R : py + u.q + R;
    sc.loupe = render::Loupe{cx, cy, R, 8};
    // The loupe needs a border even when no region has set one.
    sc.border_width = std::max(sc.border_width, 2 * chrome);
    // Room for padding on both sides, the swatch, a gap and the readout. The swatch is only 0.7 of
    // a line wide, so the full line allowed here leaves some slack.
    const float LW = 2 * u.p + L + 0.5f * u.q + text_width(font.glyphs, readout);
    const float LH = u.p + L;
    // The inner max keeps the upper limit from going below zero, as std::clamp requires. A label
    // wider than the surface starts at 0.
    const float left = std::clamp(cx - LW / 2, 0.0f, std::max(W - LW, 0.0f));
    float top = cy + R + 0.5f * u.q;
    // With no room below the loupe, the label moves above it; the clamp that follows handles
    // surfaces too short for either place.
    if (top + LH > H) top = cy - R - 0.5f * u.q - LH;
    top = std::clamp(top, 0.0f, std::max(H - LH, 0.0f));
    sc.loupe_label = FRect{left, top, left + LW, top + LH};
    FRect swatch{left + u.p, top + 0.5f * u.p, left + u.p + 0.7f * L, top + 0.5f * u.p + 0.7f * L};
    sc.swatch = swatch;
    out.runs.push_back(TextRun{readout, swatch.right + 0.5f * u.q, swatch.top, params.loupe_opacity});
  }

  // 6. Prompt box and its controls.
  if (auto lay = layout_prompt_box(view, font.glyphs, W, H, u.p, u.q, L)) {
    sc.prompt = lay->box;
    sc.caret = lay->caret_rect;
    sc.selection_head = lay->selection_head;
    sc.selection_body = lay->selection_body;
    sc.selection_tail = lay->selection_tail;
    sc.copy_button = lay->copy_button;
    sc.tier_pill = lay->tier_pill;
    sc.tier_chevron = lay->tier_chevron;
    // Both conditions are needed: the layout's menu is dereferenced below only when this is true.
    const bool menu_down = view.tier_menu_open && lay->menu;
    if (menu_down) {
      sc.tier_menu = lay->menu->panel;
      // Row 0 is Fast and row 1 is Best. The hover lookup and the label loop below rely on the
      // same order.
      sc.tier_chosen = lay->menu->rows[view.tier == Tier::Best ? 1 : 0];
    }
    // At most one control is highlighted, and the copy button takes precedence over the tier
    // controls.
    if (view.copy_hovered) {
      sc.hovered = lay->copy_button;
    } else if (view.tier_hover.kind == TierHoverKind::Pill) {
      sc.hovered = lay->tier_pill;
    } else if (view.tier_hover.kind == TierHoverKind::MenuRow && menu_down) {
      sc.hovered = lay->menu->rows[view.tier_hover.row == Tier::Best ? 1 : 0];
    }
    out.runs.push_back(TextRun{u32(tier_label(view.tier)), lay->tier_label_pos.x, lay->tier_label_pos.y, 1});
    if (menu_down) {
      for (int i = 0; i < 2; ++i) {
        Tier t = i == 0 ? Tier::Fast : Tier::Best;
        // The chosen tier is drawn at full strength and the other at 0.62. Credit labels are
        // fainter still, at 0.8 and about 0.5.
        float a = view.tier == t ? 1.0f : 0.62f;
        out.runs.push_back(TextRun{u32(tier_label(t)), lay->menu->name_pos[i].x, lay->menu->name_pos[i].y, a});
        out.runs.push_back(
            TextRun{u32(tier_credit_label(t)), lay->menu->credit_pos[i].x, lay->menu->credit_pos[i].y, 0.8f * a});
      }
    }
    for (const auto& line : lay->lines) out.runs.push_back(TextRun{line.text, line.x, line.y, lay->text_alpha});
  }

  // 7. Cursor, viewport and frame parameters.
  sc.cursor_viewport = render::Vec4{sel.pointer_seen ? static_cast<float>(sel.pointer.x) : 0.0f,
                                    sel.pointer_seen ? static_cast<float>(sel.pointer.y) : 0.0f, W, H};
  sc.dim = params.dim;
  sc.accent = params.accent;
  sc.loupe_opacity = params.loupe_opacity;

  // Has to follow the last added run, since text appended later would get no quads.
  out.glyphs = render::build_glyph_quads(out.runs, font);
  return out;
}

}  // namespace borvix::capture
