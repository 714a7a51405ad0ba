// Keys of the overlay windows: physical positions with the text the keyboard
// layout gives them. The prompt takes editing keys while it has the focus;
// otherwise keys act on the selection.
#include <cmath>

#include "borvix/common/text.hpp"
#include "overlay/overlay.hpp"
#include "overlay/selection_model.hpp"

namespace borvix::capture {

namespace {

OverlayAction redraw_if(bool changed) { return changed ? OverlayAction::Redraw : OverlayAction::None; }

// A hover on a menu row cannot outlive the menu, so it is dropped too; hovers of other kinds stay.
void close_menu(OverlayView& v) {
  v.tier_menu_open = false;
  if (v.tier_hover.kind == TierHoverKind::MenuRow) v.tier_hover = TierHover{};
}

OverlayAction choose_tier(OverlayView& v, Tier t) {
  // Read before close_menu clears it: choosing the tier already in use still needs a redraw if
  // that closed an open menu.
  bool was_open = v.tier_menu_open;
  close_menu(v);
  if (v.tier != t) {
    v.tier = t;
    return OverlayAction::Redraw;
  }
  return redraw_if(was_open);
}

}  // namespace

// Handles a key in stages: Space as a drag modifier, then shortcuts, then typing. A case that
// returns consumes the key; a case that breaks lets its text reach the typing step, which is how a
// plain "1" or "c" gets into the prompt. Ctrl and Shift come from the latest Modifiers event, not
// from the key itself.
OverlayAction Overlay::on_key(DisplayOverlay& o, const ev::Key& key) {
  auto& v = o.view;
  auto& sel = v.selection;
  auto& pr = v.prompt;
  const auto lay = layout(o);
  const GlyphMap& glyphs = windows_->font().glyphs;

  // Vertical caret targets, one wrapped line up and down at the caret's x,
  // over every line of the text: the visible five follow the caret.
  std::optional<std::uint64_t> up, down;
  if (lay && lay->caret_rect) {
    const auto x = static_cast<float>(saturate_i32(lay->caret_rect->left));
    auto target = [&](int step) -> std::optional<std::uint64_t> {
      auto i = prompt_index_beside_caret(glyphs, *lay, x, step);
      // An index equal to the caret's own would move nothing, so it is passed on as no target.
      if (i == pr.caret) return std::nullopt;
      return i;
    };
    up = target(-1);
    down = target(1);
  }

  const bool F = pr.focused;
  const bool settled = has_settled_region(sel);

  // Space is the one key whose release matters. Without prompt focus it returns here and is never
  // typed: a press during drawing anchors at the pointer, and a release or a press outside drawing
  // clears the anchor. With focus, a press goes on to the typing step.
  if (key.key == OverlayKey::Space) {
    if (F) {
      if (!key.pressed) return OverlayAction::None;
    } else {
      bool had = sel.space_anchor.has_value();
      if (key.pressed && sel.drag.kind == DragKind::Drawing) {
        sel.space_anchor = sel.pointer;
      } else {
        sel.space_anchor.reset();
      }
      return redraw_if(had != sel.space_anchor.has_value());
    }
  } else if (!key.pressed) {
    return OverlayAction::None;
  }

  switch (key.key) {
    case OverlayKey::Enter:
    case OverlayKey::NumpadEnter:
      // Only a focused prompt takes Shift+Enter as a newline; every other Enter is decided by the
      // selection.
      if (F && shift_) return redraw_if(prompt_insert_newline(pr));
      return enter_action(sel);
    case OverlayKey::Escape:
      // Escape undoes one layer per press: the open menu, then the prompt's focus, then the
      // overlay itself.
      if (v.tier_menu_open) {
        close_menu(v);
        return OverlayAction::Redraw;
      }
      if (F) {
        pr.focused = false;
        return OverlayAction::Redraw;
      }
      return OverlayAction::Dismiss;
    case OverlayKey::Digit1:
      if (ctrl_ && settled) return choose_tier(v, Tier::Fast);
      break;
    case OverlayKey::Digit2:
      if (ctrl_ && settled) return choose_tier(v, Tier::Best);
      break;
    case OverlayKey::C:
      // With the prompt focused, Ctrl+C belongs to its text even when nothing is selected, so it
      // never falls back to copying the picture.
      if (F && ctrl_) {
        if (auto t = prompt_selected_text(pr)) (void)platform_->clipboard_set_text(*t);
        return OverlayAction::None;
      }
      if (ctrl_) return OverlayAction::Copy;
      break;
    case OverlayKey::P:
      if (ctrl_) return OverlayAction::Hold;
      break;
    case OverlayKey::L:
      // Plain L toggles the loupe only while no region is settled; after that it is a letter for
      // the prompt, and Ctrl is required.
      if (ctrl_ || !settled) {
        toggle_loupe();
        return OverlayAction::Redraw;
      }
      break;
    case OverlayKey::A:
      if (F && ctrl_) return redraw_if(prompt_select_all(pr));
      break;
    case OverlayKey::X:
      if (F && ctrl_) {
        auto t = prompt_selected_text(pr);
        // The text leaves the prompt only once the clipboard has taken it.
        if (t && platform_->clipboard_set_text(*t)) return redraw_if(prompt_cut(pr));
        return OverlayAction::None;
      }
      break;
    case OverlayKey::V:
      if (F && ctrl_) return redraw_if(prompt_paste(pr, platform_->clipboard_get_text()));
      break;
    case OverlayKey::Z:
      if (F && ctrl_) return redraw_if(shift_ ? prompt_redo(pr) : prompt_undo(pr));
      break;
    case OverlayKey::Y:
      if (F && ctrl_) return redraw_if(prompt_redo(pr));
      break;
    case OverlayKey::Backspace:
      if (F) return redraw_if(ctrl_ ? prompt_delete_word_backward(pr) : prompt_delete_backward(pr));
      break;
    case OverlayKey::Delete:
      if (F) return redraw_if(ctrl_ ? prompt_delete_word_forward(pr) : prompt_delete_forward(pr));
      break;
    case OverlayKey::Home:
      if (F) return redraw_if(prompt_move_home(pr, shift_));
      break;
    case OverlayKey::End:
      if (F) return redraw_if(prompt_move_end(pr, shift_));
      break;
    case OverlayKey::Left:
    case OverlayKey::Right:
    case OverlayKey::Up:
    case OverlayKey::Down: {
      if (F) {
        switch (key.key) {
          case OverlayKey::Left:
            return redraw_if(ctrl_ ? prompt_move_word_left(pr, shift_) : prompt_move_left(pr, shift_));
          case OverlayKey::Right:
            return redraw_if(ctrl_ ? prompt_move_word_right(pr, shift_) : prompt_move_right(pr, shift_));
          case OverlayKey::Up: return redraw_if(prompt_move_vertical(pr, up, shift_));
          default: return redraw_if(prompt_move_vertical(pr, down, shift_));
        }
      }
      // Outside the prompt, arrows move the focused region: Shift+Left gives dx = -10 and dy = 0.
      const std::int32_t step = shift_ ? 10 : 1;
      std::int32_t dx = key.key == OverlayKey::Left ? -step : key.key == OverlayKey::Right ? step : 0;
      std::int32_t dy = key.key == OverlayKey::Up ? -step : key.key == OverlayKey::Down ? step : 0;
      return redraw_if(nudge_focused(sel, dx, dy));
    }
    case OverlayKey::Unknown:
      return OverlayAction::None;
    default:
      break;
  }

  // Typing.
  if (!settled || key.text.empty()) return OverlayAction::None;
  // One key may carry several characters, so the text is decoded one by one; a byte that does not
  // decode is skipped alone and the rest is still tried.
  bool inserted = false;
  std::size_t pos = 0;
  while (pos < key.text.size()) {
    auto c = text::decode_next(key.text, pos);
    if (!c) {
      ++pos;
      continue;
    }
    // The insert stands left of || so that it runs for every character, even after an earlier one
    // succeeded.
    inserted = prompt_insert_char(pr, *c) || inserted;
  }
  if (!inserted) return OverlayAction::None;
  // Typing over a settled region moves the focus to the prompt, but only if at least one character
  // was accepted.
  pr.focused = true;
  return OverlayAction::Redraw;
}

}  // namespace borvix::capture
