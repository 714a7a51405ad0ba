// The selection's pointer interaction: moves, release, handle hit tests and
// close chips. Every stored rectangle is clamped or shifted onto the window,
// and a stale region index leaves the state unchanged.
#include "overlay/selection_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace borvix::capture {

namespace {

// Runs the selection as a small state machine held in SelectionState: a press chooses between
// closing, resizing, moving and drawing, pointer moves update the region named by the drag, and
// the release settles it. The press reads the stored pointer, so the pointer must be brought up to
// date first. Held regions occupy the indexes below s.held and live ones follow; held ones can be
// moved or removed but have no resize handles. Code that adds or removes regions must keep the
// drag index, the focus, the held count and the held slots in step.
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();

std::int32_t to_i32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, I32_MIN, I32_MAX)); }

// When lo exceeds hi the result is lo, a case in which std::clamp would be undefined; clamp64 can
// therefore take a range whose ends are computed.
std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::max(lo, std::min(v, hi)); }

bool region_exists(const SelectionState& s, std::size_t i) { return i < s.regions.size(); }

// Per axis: the shift t with -lo <= t <= max(-lo, bound - hi).
std::int64_t clamp_axis(std::int64_t wanted, std::int64_t lo, std::int64_t hi, std::int64_t bound) {
  // A region from 100 to 300 in a window of 1000 may shift by -100 to 700, so a wanted 900 becomes
  // 700 and it ends at 800 to 1000. A region larger than the window has the single shift -lo,
  // which puts its near edge at 0.
  return clamp64(wanted, -lo, std::max(-lo, bound - hi));
}

IRect shifted(const IRect& r, IPoint d) {
  return IRect{to_i32(std::int64_t{r.x0} + d.x), to_i32(std::int64_t{r.y0} + d.y), to_i32(std::int64_t{r.x1} + d.x),
               to_i32(std::int64_t{r.y1} + d.y)};
}

// Names the handle that sits under the pointer once a dragged edge has crossed the opposite one.
// Top and Bottom fall through to the default in the x branch because dragging them leaves x0 and
// x1 alone.
Handle flip_handle(Handle h, bool x_flipped, bool y_flipped) {
  if (x_flipped) {
    switch (h) {
      case Handle::TopLeft: return y_flipped ? Handle::BottomRight : Handle::TopRight;
      case Handle::TopRight: return y_flipped ? Handle::BottomLeft : Handle::TopLeft;
      case Handle::Right: return Handle::Left;
      case Handle::BottomRight: return y_flipped ? Handle::TopLeft : Handle::BottomLeft;
      case Handle::BottomLeft: return y_flipped ? Handle::TopRight : Handle::BottomRight;
      case Handle::Left: return Handle::Right;
      default: return h;
    }
  }
  if (y_flipped) {
    switch (h) {
      case Handle::TopLeft: return Handle::BottomLeft;
      case Handle::BottomLeft: return Handle::TopLeft;
      case Handle::Top: return Handle::Bottom;
      case Handle::Bottom: return Handle::Top;
      case Handle::TopRight: return Handle::BottomRight;
      case Handle::BottomRight: return Handle::TopRight;
      default: return h;
    }
  }
  return h;
}

// Moves the edges that belong to the grabbed handle and leaves the others. The caller must have
// checked drag.index, as it is used here without a test.
void resize_to_pointer(SelectionState& s) {
  auto& r = s.regions[s.drag.index];
  auto p = s.pointer;
  switch (s.drag.handle) {
    case Handle::TopLeft: r.x0 = p.x; r.y0 = p.y; break;
    case Handle::Top: r.y0 = p.y; break;
    case Handle::TopRight: r.y0 = p.y; r.x1 = p.x; break;
    case Handle::Right: r.x1 = p.x; break;
    case Handle::BottomRight: r.x1 = p.x; r.y1 = p.y; break;
    case Handle::Bottom: r.y1 = p.y; break;
    case Handle::BottomLeft: r.x0 = p.x; r.y1 = p.y; break;
    case Handle::Left: r.x0 = p.x; break;
  }
  // The crossing shows only while the rectangle is still reversed, so this must come before
  // normalizing. With the left edge of 100 to 200 dragged to 250, x0 = 250 exceeds x1 = 200;
  // TopLeft becomes TopRight, the region becomes 200 to 250, and the next move then changes x1.
  s.drag.handle = flip_handle(s.drag.handle, r.x1 < r.x0, r.y1 < r.y0);
  r = clamp_onto_window(r.normalized(), s.bounds);
}

// The hit test depends on drag.kind and the focus, so call this after both have their new values.
void recompute_hover(SelectionState& s) {
  auto hit = hit_test_selection(s, s.pointer.x, s.pointer.y);
  s.hovered_handle = hit ? std::optional<Handle>(hit->handle) : std::nullopt;
}

}  // namespace

IRect IRect::normalized() const { return IRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}; }
// Subtracted in 64 bits because the distance between two 32-bit coordinates can reach 4294967295,
// which does not fit in 32 bits.
std::int64_t IRect::width() const { return std::llabs(std::int64_t{x1} - x0); }
std::int64_t IRect::height() const { return std::llabs(std::int64_t{y1} - y0); }

// Tests the range before casting, since converting an out-of-range double to an integer is
// undefined. The cast drops the fraction, turning 2.9 into 2, so callers here round first.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(I32_MAX)) return static_cast<std::int32_t>(I32_MAX);
  if (v <= static_cast<double>(I32_MIN)) return static_cast<std::int32_t>(I32_MIN);
  return static_cast<std::int32_t>(v);
}

// Rounds to a whole factor of at least 1: 1.25 gives 1, 1.5 gives 2 and 0.4 gives 1. An infinite
// or NaN scale also gives 1.
std::int32_t chrome_scale_for(double display_scale) {
  if (!std::isfinite(display_scale)) return 1;
  return std::max<std::int32_t>(saturate_i32(std::round(display_scale)), 1);
}

// Sizes above the signed 32-bit maximum saturate, as the selection keeps its coordinates signed.
SelectionState make_selection(std::uint32_t width, std::uint32_t height, double display_scale, float ui_scale) {
  SelectionState s;
  s.bounds = IPoint{to_i32(width), to_i32(height)};
  s.chrome_scale = chrome_scale_for(display_scale);
  s.ui_scale = std::clamp(ui_scale, 0.55f, 2.2f);
  return s;
}

// Drops regions, focus and drag together, as they refer to each other by index. The bounds, both
// scales and the last pointer position are kept.
void reset_selection(SelectionState& s) {
  s.focused.reset();
  s.regions.clear();
  s.held_slots.clear();
  s.held = 0;
  s.drag = Drag{};
  s.space_anchor.reset();
  s.pointer_seen = false;
  s.hovered_handle.reset();
}

// Both axes are limited independently, so a region stopped at one edge can still slide along it.
IPoint clamp_shift(const IRect& r, IPoint wanted, IPoint bounds) {
  return IPoint{to_i32(clamp_axis(wanted.x, r.x0, r.x1, bounds.x)), to_i32(clamp_axis(wanted.y, r.y0, r.y1, bounds.y))};
}

// A start before 0 moves to 0, and an end past the window moves back by the excess, though never
// beyond 0. In a window of 1000, 900 to 1100 becomes 800 to 1000, while 50 to 1250 becomes 0 to
// 1200 and still overhangs, because the size is kept.
IRect shift_onto_window(const IRect& rect, IPoint bounds) {
  auto r = rect.normalized();
  auto axis = [](std::int64_t lo, std::int64_t hi, std::int64_t b) -> std::int64_t {
    if (lo < 0) return -lo;
    return std::min<std::int64_t>(std::max(-lo, b - hi), 0);
  };
  return shifted(r, IPoint{to_i32(axis(r.x0, r.x1, bounds.x)), to_i32(axis(r.y0, r.y1, bounds.y))});
}

// Clamping can shrink a region to nothing: 1100 to 1200 in a window of 1000 becomes 1000 to 1000.
// Bounds must not be negative, since std::clamp needs its low end at or below its high end.
IRect clamp_onto_window(const IRect& r, IPoint bounds) {
  auto cx = [&](std::int32_t v) { return std::clamp(v, 0, bounds.x); };
  auto cy = [&](std::int32_t v) { return std::clamp(v, 0, bounds.y); };
  return IRect{cx(r.x0), cy(r.y0), cx(r.x1), cy(r.y1)};
}

// Returns false when the region being moved or resized no longer exists, and true otherwise. The
// pointer is updated in either case.
bool drag_selection_to(SelectionState& s, std::int32_t x, std::int32_t y) {
  s.pointer_seen = true;
  // Saved before the pointer is overwritten, because the space shift below uses it as the far
  // corner when the drawn region is missing.
  IPoint previous = s.pointer;
  // The bounds themselves are allowed: right and bottom edges are exclusive, so a region reaches
  // the last pixel when its edge equals the bound.
  s.pointer = IPoint{std::clamp(x, 0, s.bounds.x), std::clamp(y, 0, s.bounds.y)};
  auto& d = s.drag;
  switch (d.kind) {
    case DragKind::Idle:
    case DragKind::Settled:
      recompute_hover(s);
      return true;
    case DragKind::Moving: {
      if (!region_exists(s, d.index)) return false;
      auto& r = s.regions[d.index];
      // The grab is the pointer's offset from the region's corner at the press. With x0 = 100 and
      // a grab of 30, a pointer at 180 asks for a shift of 50. As the grab stays fixed, a region
      // stopped at the window's edge lines up with the pointer again once that has come back far
      // enough.
      IPoint want{to_i32(std::int64_t{s.pointer.x} - d.grab.x - r.x0), to_i32(std::int64_t{s.pointer.y} - d.grab.y - r.y0)};
      r = shifted(r, clamp_shift(r, want, s.bounds));
      return true;
    }
    case DragKind::Drawing: {
      // While a space anchor is set, the pointer carries the unfinished region along instead of
      // stretching it.
      if (s.space_anchor) {
        IRect current = region_exists(s, d.index) ? s.regions[d.index].normalized()
                                                  : IRect{d.anchor.x, d.anchor.y, previous.x, previous.y}.normalized();
        IPoint want{to_i32(std::int64_t{s.pointer.x} - s.space_anchor->x),
                    to_i32(std::int64_t{s.pointer.y} - s.space_anchor->y)};
        IPoint t = clamp_shift(current, want, s.bounds);
        // The drawing anchor moves by the same clamped shift as the region, so that stretching
        // later continues from the shifted corner and not from the old one.
        d.anchor = IPoint{to_i32(std::int64_t{d.anchor.x} + t.x), to_i32(std::int64_t{d.anchor.y} + t.y)};
        if (region_exists(s, d.index)) s.regions[d.index] = shifted(s.regions[d.index], t);
        // Each move counts from the previous one, so without this the same distance would be added
        // again. The anchor follows the whole pointer move even when the shift was clamped: 20
        // pixels toward an edge 5 away shift the region by 5, and 20 back shift it by 20.
        s.space_anchor = s.pointer;
        return true;
      }
      if (region_exists(s, d.index)) {
        // Rebuilt from the anchor and pointer on every move, so crossing the anchor needs no
        // handle flip.
        s.regions[d.index] = IRect{d.anchor.x, d.anchor.y, s.pointer.x, s.pointer.y}.normalized();
      }
      return true;
    }
    case DragKind::Resizing:
      if (!region_exists(s, d.index)) return false;
      resize_to_pointer(s);
      return true;
  }
  return true;
}

// Returns false when no drag was in progress. Otherwise the drag ends, and a region drawn smaller
// than the minimum side is discarded.
bool end_selection_drag(SelectionState& s) {
  s.space_anchor.reset();
  auto& d = s.drag;
  switch (d.kind) {
    case DragKind::Idle:
    case DragKind::Settled:
      return false;
    case DragKind::Drawing:
      if (!region_exists(s, d.index)) {
        d = Drag{};
      } else {
        auto r = s.regions[d.index].normalized();
        s.regions[d.index] = r;
        if (r.width() < MIN_REGION_SIDE || r.height() < MIN_REGION_SIDE) {
          // This needs d.index, so it must run before d is replaced. The held count and slots stay
          // valid because press_on_selection starts drawings at live indexes, after the held ones.
          s.regions.erase(s.regions.begin() + static_cast<std::ptrdiff_t>(d.index));
          if (s.regions.empty()) {
            s.focused.reset();
            d = Drag{};
          } else {
            // The erased region had the focus, so it passes to the last remaining one to keep the
            // index in range.
            s.focused = s.regions.size() - 1;
            d = Drag{DragKind::Settled};
          }
        } else {
          d = Drag{DragKind::Settled};
        }
      }
      break;
    case DragKind::Resizing:
    case DragKind::Moving:
      d = Drag{DragKind::Settled};
      break;
  }
  // Runs last because handles can be hit again once the drag has become Settled.
  recompute_hover(s);
  return true;
}

// Expects a normalized rectangle. Midpoints add half the span to the near edge and drop the
// fraction, so 10 to 15 gives 12.
IPoint handle_position(const IRect& r, Handle h) {
  std::int32_t mx = to_i32(std::int64_t{r.x0} + (std::int64_t{r.x1} - r.x0) / 2);
  std::int32_t my = to_i32(std::int64_t{r.y0} + (std::int64_t{r.y1} - r.y0) / 2);
  switch (h) {
    case Handle::TopLeft: return {r.x0, r.y0};
    case Handle::Top: return {mx, r.y0};
    case Handle::TopRight: return {r.x1, r.y0};
    case Handle::Right: return {r.x1, my};
    case Handle::BottomRight: return {r.x1, r.y1};
    case Handle::Bottom: return {mx, r.y1};
    case Handle::BottomLeft: return {r.x0, r.y1};
    case Handle::Left: return {r.x0, my};
  }
  return {r.x0, r.y0};
}

// Finds the nearest handle within reach, or none for a held, missing or empty region.
std::optional<Handle> hit_test_handles(const SelectionState& s, std::size_t index, std::int32_t x, std::int32_t y) {
  if (index < s.held || !region_exists(s, index)) return std::nullopt;
  auto r = s.regions[index].normalized();
  if (r.empty()) return std::nullopt;
  std::int64_t reach = std::int64_t{HANDLE_REACH} * s.chrome_scale;
  std::optional<Handle> best;
  std::int64_t best_distance = 0;
  for (Handle h : ALL_HANDLES) {
    auto p = handle_position(r, h);
    // The larger of the two axis distances makes the reach a square around the handle: offsets of
    // 3 and 7 count as 7.
    std::int64_t dist = std::max(std::llabs(std::int64_t{x} - p.x), std::llabs(std::int64_t{y} - p.y));
    // The strict comparison keeps the earlier entry of ALL_HANDLES on a tie, which matters on
    // small regions where the reaches overlap.
    if (dist <= reach && (!best || dist < best_distance)) {
      best = h;
      best_distance = dist;
    }
  }
  return best;
}

// Handles react while the selection is settled, or during a resize as long as the focused region
// is live and not empty.
std::optional<HandleHit> hit_test_selection(const SelectionState& s, std::int32_t x, std::int32_t y) {
  bool settled = s.drag.kind == DragKind::Settled;
  if (s.drag.kind == DragKind::Resizing) {
    settled = s.focused && region_exists(s, *s.focused) && *s.focused >= s.held && !s.regions[*s.focused].empty();
  }
  if (!settled) return std::nullopt;
  // The focused region is tried first, so its handles win where those of another region overlap
  // them.
  if (s.focused) {
    if (auto h = hit_test_handles(s, *s.focused, x, y)) return HandleHit{*s.focused, *h};
  }
  for (std::size_t i = 0; i < s.regions.size(); ++i) {
    if (s.focused && *s.focused == i) continue;
    if (auto h = hit_test_handles(s, i, x, y)) return HandleHit{i, *h};
  }
  return std::nullopt;
}

// Gives no chips to a region that is missing, empty, still being drawn or too small to hold both.
std::optional<RegionChips> region_chips(const SelectionState& s, std::size_t index) {
  if (!region_exists(s, index)) return std::nullopt;
  auto r = s.regions[index].normalized();
  if (r.empty()) return std::nullopt;
  if (s.drag.kind == DragKind::Drawing && s.drag.index == index) return std::nullopt;
  std::size_t non_empty = 0;
  for (const auto& other : s.regions) non_empty += other.empty() ? 0 : 1;
  // A lone region gets chips only when something is held; otherwise two non-empty regions are
  // needed.
  if (s.held == 0 && non_empty < 2) return std::nullopt;
  double c = std::max(static_cast<double>(s.chrome_scale) * static_cast<double>(s.ui_scale), 1.0);
  std::int64_t g = saturate_i32(std::round(20 * c));
  std::int64_t h = saturate_i32(std::round(4 * c));
  // The width must hold two chips and three gaps, the height one chip and two gaps. At c = 1.5 a
  // chip is 30 and a gap 6, so the region needs at least 78 by 42.
  if (r.width() < 2 * g + 3 * h || r.height() < g + 2 * h) return std::nullopt;
  RegionChips chips;
  chips.badge = IRect{to_i32(r.x0 + h), to_i32(r.y0 + h), to_i32(r.x0 + h + g), to_i32(r.y0 + h + g)};
  // Measured from the right edge, mirroring the badge: at c = 1 a region from 100 to 200 has its
  // badge at 104 to 124 and its close chip at 176 to 196.
  chips.close = IRect{to_i32(r.x1 - h - g), to_i32(r.y0 + h), to_i32(r.x1 - h), to_i32(r.y0 + h + g)};
  return chips;
}

std::optional<std::size_t> layout_region_chips(const SelectionState& s, std::int32_t x, std::int32_t y) {
  for (std::size_t i = 0; i < s.regions.size(); ++i) {
    auto chips = region_chips(s, i);
    if (!chips) continue;
    const auto& c = chips->close;
    if (c.x0 <= x && x < c.x1 && c.y0 <= y && y < c.y1) return i;
  }
  return std::nullopt;
}

// Ends any drag as well, because the drag index may no longer name the same region after the
// erase.
void remove_region(SelectionState& s, std::size_t index) {
  if (!region_exists(s, index)) return;
  s.regions.erase(s.regions.begin() + static_cast<std::ptrdiff_t>(index));
  // Removing a held region must also drop its slot, or the later held regions would line up with
  // the wrong pictures.
  if (index < s.held) {
    --s.held;
    if (index < s.held_slots.size()) s.held_slots.erase(s.held_slots.begin() + static_cast<std::ptrdiff_t>(index));
  }
  s.drag = s.regions.empty() ? Drag{} : Drag{DragKind::Settled};
  if (s.regions.empty()) {
    s.focused.reset();
  } else if (s.focused) {
    // Focus stays with the same region when an earlier one goes: removing 0 turns focus 2 into 1.
    // When the focused region itself goes, its index now names the next one, or the last if there
    // is none after it.
    if (*s.focused > index) {
      --*s.focused;
    } else if (*s.focused == index) {
      s.focused = std::min(index, s.regions.size() - 1);
    }
  }
  recompute_hover(s);
}

// Accepts a resize in progress too, but not a region being drawn or moved.
bool has_settled_region(const SelectionState& s) {
  if (s.drag.kind != DragKind::Settled && s.drag.kind != DragKind::Resizing) return false;
  if (!s.focused || !region_exists(s, *s.focused)) return false;
  auto r = s.regions[*s.focused].normalized();
  return r.width() >= MIN_REGION_SIDE && r.height() >= MIN_REGION_SIDE;
}

// Looks at the focused region's size and not at the drag, so it can answer Send where
// has_settled_region is false, for instance during a move.
OverlayAction enter_action(const SelectionState& s) {
  if (!s.focused || !region_exists(s, *s.focused)) return OverlayAction::None;
  auto r = s.regions[*s.focused].normalized();
  return r.width() >= MIN_REGION_SIDE && r.height() >= MIN_REGION_SIDE ? OverlayAction::Send : OverlayAction::None;
}

// Begins with a rectangle of no size at the pointer, which is also the anchor for
// drag_selection_to. An existing region at the index is overwritten.
void start_new_region(SelectionState& s, std::size_t index) {
  IRect r{s.pointer.x, s.pointer.y, s.pointer.x, s.pointer.y};
  if (index >= s.regions.size()) {
    // An index beyond the end is brought back to the position the push will fill, so the drag and
    // focus below name the new region.
    index = s.regions.size();
    s.regions.push_back(r);
  } else {
    s.regions[index] = r;
  }
  s.drag = Drag{DragKind::Drawing, index, s.pointer};
  s.focused = index;
}

// Tests from the most specific target to the least: close chip, new region with shift, handle,
// region body, then bare window. Chips must precede bodies because they lie inside them, and
// handles precede bodies because their reach extends inward.
OverlayAction press_on_selection(SelectionState& s, bool shift) {
  std::int32_t x = s.pointer.x, y = s.pointer.y;
  if (auto chip = layout_region_chips(s, x, y)) {
    remove_region(s, *chip);
    return OverlayAction::Redraw;
  }
  const std::size_t count = s.regions.size();
  const bool has_live = s.held < count;
  if (shift) {
    if (count < MAX_REGIONS) {
      start_new_region(s, count);
    } else if (has_live) {
      // At the limit, shift redraws the last live region. When all regions are held there is none
      // to replace and nothing changes.
      start_new_region(s, count - 1);
    } else {
      return OverlayAction::None;
    }
    return OverlayAction::Redraw;
  }
  if (auto hit = hit_test_selection(s, x, y)) {
    s.drag = Drag{DragKind::Resizing, hit->index, {}, hit->handle};
    s.focused = hit->index;
    return OverlayAction::Redraw;
  }
  // Counts down so that the region with the highest index wins where bodies overlap. The decrement
  // inside the condition lets the unsigned index stop after 0.
  for (std::size_t i = count; i-- > 0;) {
    auto r = s.regions[i].normalized();
    if (r.empty()) continue;
    if (r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1) {
      s.drag = Drag{DragKind::Moving, i, {}, Handle::TopLeft, IPoint{to_i32(std::int64_t{x} - r.x0), to_i32(std::int64_t{y} - r.y0)}};
      s.focused = i;
      return OverlayAction::Redraw;
    }
  }
  if (!has_live) {
    if (count >= MAX_REGIONS) return OverlayAction::None;
    start_new_region(s, count);
  } else {
    // Without shift, the last live region is replaced: with one held region and three in all,
    // index 2 is redrawn. Releasing before it reaches the minimum side makes end_selection_drag
    // erase it.
    start_new_region(s, count - 1);
  }
  return OverlayAction::Redraw;
}

// Applies to held and live regions alike. At the window's right edge a step to the right is
// clamped to 0, and with no movement on the other axis the result is false.
bool nudge_focused(SelectionState& s, std::int32_t dx, std::int32_t dy) {
  if (!s.focused || !region_exists(s, *s.focused)) return false;
  auto& r = s.regions[*s.focused];
  auto n = r.normalized();
  IPoint t = clamp_shift(n, IPoint{dx, dy}, s.bounds);
  if (t.x == 0 && t.y == 0) return false;
  r = shifted(r, t);
  return true;
}

void fit_selection_to_bounds(SelectionState& s, std::int64_t width, std::int64_t height) {
  s.bounds = IPoint{to_i32(std::min(width, I32_MAX)), to_i32(std::min(height, I32_MAX))};
  for (std::size_t i = 0; i < s.regions.size(); ++i) {
    // The two kinds differ because a held region's picture already has its size, while a live one
    // is still to be cut from the frame. When the width drops to 800, 700 to 900 becomes 600 to
    // 800 if held and 700 to 800 if live.
    s.regions[i] = i < s.held ? shift_onto_window(s.regions[i], s.bounds) : clamp_onto_window(s.regions[i], s.bounds);
  }
}

}  // namespace borvix::capture
