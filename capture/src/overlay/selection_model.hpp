#pragma once
// Selection operations below the press: pointer moves, release, hit tests and
// the close chips. All coordinates are physical window pixels.
#include <optional>
#include <utility>

#include "borvix/capture/overlay/overlay_state.hpp"

namespace borvix::capture {

std::int32_t saturate_i32(double v);  // NaN gives 0
std::int32_t chrome_scale_for(double display_scale);

bool drag_selection_to(SelectionState& s, std::int32_t x, std::int32_t y);
bool end_selection_drag(SelectionState& s);

struct HandleHit {
  std::size_t index;
  Handle handle;
};
std::optional<HandleHit> hit_test_selection(const SelectionState& s, std::int32_t x, std::int32_t y);
std::optional<Handle> hit_test_handles(const SelectionState& s, std::size_t index, std::int32_t x, std::int32_t y);
IPoint handle_position(const IRect& normalized, Handle h);

// Badge and close chip of a region that carries chips.
struct RegionChips {
  IRect badge;
  IRect close;
};
std::optional<RegionChips> region_chips(const SelectionState& s, std::size_t index);
// The first region whose close chip holds the point.
std::optional<std::size_t> layout_region_chips(const SelectionState& s, std::int32_t x, std::int32_t y);
void remove_region(SelectionState& s, std::size_t index);

bool has_settled_region(const SelectionState& s);
OverlayAction enter_action(const SelectionState& s);

// Starts drawing a new region at the pointer, stored at `index` (appended when
// index == regions.size()).
void start_new_region(SelectionState& s, std::size_t index);
// The pointer interaction of a left press on the selection itself.
OverlayAction press_on_selection(SelectionState& s, bool shift);

// Moves a region by a wanted shift, clamped so it stays on the window where it fits.
IPoint clamp_shift(const IRect& r, IPoint wanted, IPoint bounds);
// Shifts a held rectangle whole back onto the window (never resized).
IRect shift_onto_window(const IRect& r, IPoint bounds);
// Clamps each coordinate of a live region to the window.
IRect clamp_onto_window(const IRect& r, IPoint bounds);
// Nudges the focused region by (dx, dy); true when it moved.
bool nudge_focused(SelectionState& s, std::int32_t dx, std::int32_t dy);
// The window took a new size: held regions shift back whole, live ones are clamped.
void fit_selection_to_bounds(SelectionState& s, std::int64_t width, std::int64_t height);

}  // namespace borvix::capture
