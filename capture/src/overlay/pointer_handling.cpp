// The pointer over an overlay window: presses on the prompt's controls and on
// the selection, moves with their hover targets, and the cursor rule.
#include <cmath>

#include "overlay/overlay.hpp"
#include "overlay/selection_model.hpp"

namespace borvix::capture {

namespace {

// Opposite corners share a shape because they stretch along the same diagonal, and opposite edges
// because they move on the same axis.
PointerShape handle_cursor(Handle h) {
  switch (h) {
    case Handle::TopLeft:
    case Handle::BottomRight: return PointerShape::ResizeNwSe;
    case Handle::TopRight:
    case Handle::BottomLeft: return PointerShape::ResizeNeSw;
    case Handle::Left:
    case Handle::Right: return PointerShape::ResizeEw;
    case Handle::Top:
    case Handle::Bottom: return PointerShape::ResizeNs;
  }
  return PointerShape::Crosshair;
}

// A hover on a menu row is dropped with the menu, since the row it names is gone; a hover on the
// pill stays, because the pill is still shown.
void close_menu(OverlayView& v) {
  v.tier_menu_open = false;
  if (v.tier_hover.kind == TierHoverKind::MenuRow) v.tier_hover = TierHover{};
}

}  // namespace

// Tests the controls from the topmost down: open menu, pill, copy button, prompt box, and last the
// selection itself. It works from the pointer position stored in the selection, since a button
// event brings none here, so no control can be hit until a pointer has been seen.
OverlayAction Overlay::press_selection(DisplayOverlay& o) {
  auto& v = o.view;
  auto& sel = v.selection;
  if (sel.pointer_seen) {
    if (auto lay = layout(o)) {
      const float x = static_cast<float>(sel.pointer.x), y = static_cast<float>(sel.pointer.y);
      // The panel goes first because it may lie over the other controls. A press on its padding,
      // between the rows and the edge, is swallowed and leaves the menu open.
      if (v.tier_menu_open && lay->menu && inside(lay->menu->panel, x, y)) {
        for (int i = 0; i < 2; ++i) {
          if (inside(lay->menu->rows[i], x, y)) {
            // Row 0 is Fast and row 1 is Best, the order in which layout_prompt_box places the
            // names and credits.
            v.tier = i == 0 ? Tier::Fast : Tier::Best;
            close_menu(v);
            return OverlayAction::Redraw;
          }
        }
        return OverlayAction::None;
      }
      if (inside(lay->tier_pill, x, y)) {
        v.tier_menu_open = !v.tier_menu_open;
        if (v.tier_hover.kind == TierHoverKind::MenuRow) v.tier_hover = TierHover{};
        return OverlayAction::Redraw;
      }
      // With the menu open, a press anywhere else only closes it. Copying or placing the caret
      // then takes a second press.
      if (v.tier_menu_open) {
        close_menu(v);
        return OverlayAction::Redraw;
      }
      if (inside(lay->copy_button, x, y)) return OverlayAction::Copy;
      if (inside(lay->box, x, y)) {
        v.prompt.focused = true;
        // The layout was taken before focus was set, so over an empty prompt this index may count
        // placeholder characters. Both prompt calls below clamp it to the real text, which gives 0
        // there.
        auto index = prompt_index_at(windows_->font().glyphs, *lay, x, y);
        v.prompt_dragging = true;
        if (shift_) return prompt_extend_selection(v.prompt, index) ? OverlayAction::Redraw : OverlayAction::None;
        prompt_set_caret(v.prompt, index);
        return OverlayAction::Redraw;
      }
    }
  }
  return press_on_selection(sel, shift_);
}

OverlayAction Overlay::on_button(DisplayOverlay& o, const ev::Button& b) {
  if (b.button != 1) return OverlayAction::None;
  if (b.pressed) return press_selection(o);
  // A release ends a text drag wherever the pointer is, even outside the box; otherwise later
  // moves would go on dragging the caret.
  o.view.prompt_dragging = false;
  return end_selection_drag(o.view.selection) ? OverlayAction::Redraw : OverlayAction::None;
}

OverlayAction Overlay::on_pointer_moved(DisplayOverlay& o, const ev::PointerMoved& m) {
  auto& v = o.view;
  const std::int32_t x = saturate_i32(m.x), y = saturate_i32(m.y);
  const auto lay = layout(o);
  // During a text drag only the caret follows the pointer. The anchor stays where the press put
  // it, so the selection grows from there, and hover state is left alone until release.
  if (lay && v.prompt_dragging) {
    auto i = prompt_index_at(windows_->font().glyphs, *lay, static_cast<float>(m.x), static_cast<float>(m.y));
    auto before = v.prompt.caret;
    v.prompt.group = EditGroup::Idle;
    v.prompt.caret = std::min<std::uint64_t>(i, prompt_char_count(v.prompt));
    drag_selection_to(v.selection, x, y);
    return v.prompt.caret != before ? OverlayAction::Redraw : OverlayAction::None;
  }
  const float fx = static_cast<float>(m.x), fy = static_cast<float>(m.y);
  TierHover hover;
  if (lay && v.tier_menu_open && lay->menu) {
    if (inside(lay->menu->rows[0], fx, fy)) {
      hover = TierHover{TierHoverKind::MenuRow, Tier::Fast};
    } else if (inside(lay->menu->rows[1], fx, fy)) {
      // The pill counts as hovered only outside the panel, because a panel covering it would take
      // the press.
      hover = TierHover{TierHoverKind::MenuRow, Tier::Best};
    } else if (!inside(lay->menu->panel, fx, fy) && inside(lay->tier_pill, fx, fy)) {
      hover = TierHover{TierHoverKind::Pill};
    }
  } else if (lay && inside(lay->tier_pill, fx, fy)) {
    hover = TierHover{TierHoverKind::Pill};
  }
  const bool copy_hovered = lay && inside(lay->copy_button, fx, fy);
  // Compared before the new values are stored below, so a move within the same target asks for no
  // redraw.
  const bool hover_changed = !(hover == v.tier_hover) || copy_hovered != v.copy_hovered;
  v.tier_hover = hover;
  v.copy_hovered = copy_hovered;
  // Called ahead of the return rather than inside its condition, where a changed hover would
  // short-circuit the call and the drag would miss this position.
  const bool moved = drag_selection_to(v.selection, x, y);
  return hover_changed || moved ? OverlayAction::Redraw : OverlayAction::None;
}

// The first match wins: prompt controls, then a running drag, a hovered handle, the region chips,
// and last the body of a region. Crosshair is what remains over empty ground.
PointerShape Overlay::cursor_for(const DisplayOverlay& o) const {
  const auto& v = o.view;
  const auto& sel = v.selection;
  const float x = static_cast<float>(sel.pointer.x), y = static_cast<float>(sel.pointer.y);
  if (sel.pointer_seen) {
    if (auto lay = layout(o)) {
      const bool menu = v.tier_menu_open && lay->menu;
      if (inside(lay->copy_button, x, y) || inside(lay->tier_pill, x, y) ||
          (menu && (inside(lay->menu->rows[0], x, y) || inside(lay->menu->rows[1], x, y)))) {
        return PointerShape::PointingHand;
      }
      // The rows have already returned the hand, so the arrow shows on the panel's padding and
      // over the text.
      if (inside(lay->box, x, y) || (menu && inside(lay->menu->panel, x, y))) return PointerShape::Arrow;
    }
  }
  switch (sel.drag.kind) {
    case DragKind::Drawing: return PointerShape::Crosshair;
    case DragKind::Resizing: return handle_cursor(sel.drag.handle);
    case DragKind::Moving: return PointerShape::Grabbing;
    default: break;
  }
  if (sel.hovered_handle) return handle_cursor(*sel.hovered_handle);
  if (layout_region_chips(sel, sel.pointer.x, sel.pointer.y)) return PointerShape::PointingHand;
  // The index is tested before it is decremented, so the unsigned counter ends cleanly at zero and
  // an empty list runs no pass.
  for (std::size_t i = sel.regions.size(); i-- > 0;) {
    auto r = sel.regions[i].normalized();
    // Bounds are half-open: a region from 10 to 20 takes 10 but not 20.
    if (!r.empty() && r.x0 <= sel.pointer.x && sel.pointer.x < r.x1 && r.y0 <= sel.pointer.y && sel.pointer.y < r.y1) {
      return PointerShape::Grab;
    }
  }
  return PointerShape::Crosshair;
}

}  // namespace borvix::capture
