#pragma once
// The selection overlay's per-display state: regions, focus, the pointer
// interaction in progress, the prompt, the tier pill and menu. The capture
// thread owns it; the renderer reads what the layout composes from it
// (render::OverlayScene plus glyph quads), never this state directly.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "borvix/capture/overlay/prompt_state.hpp"
#include "borvix/capture/tier.hpp"

namespace borvix::capture {

inline constexpr std::size_t MAX_REGIONS = 4;
inline constexpr std::int32_t MIN_REGION_SIDE = 8;
inline constexpr std::int32_t HANDLE_REACH = 11;

// Four signed edges in window pixels, right and bottom exclusive once normalized.
struct IRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  IRect normalized() const;
  std::int64_t width() const;   // |x1 - x0|
  std::int64_t height() const;  // |y1 - y0|
  bool empty() const { return width() == 0 || height() == 0; }
  friend bool operator==(const IRect&, const IRect&) = default;
};

struct IPoint {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const IPoint&, const IPoint&) = default;
};

// Clockwise from the top-left; the renderer's hovered-handle index uses these numbers.
enum class Handle : std::uint8_t { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };
inline constexpr std::array<Handle, 8> ALL_HANDLES{Handle::TopLeft,     Handle::Top,    Handle::TopRight,
                                                   Handle::Right,       Handle::BottomRight, Handle::Bottom,
                                                   Handle::BottomLeft,  Handle::Left};

enum class DragKind : std::uint8_t { Idle = 0, Drawing = 1, Settled = 2, Resizing = 3, Moving = 4 };

struct Drag {
  DragKind kind = DragKind::Idle;
  std::size_t index = 0;        // Drawing, Resizing, Moving
  IPoint anchor;                // Drawing: where the press happened
  Handle handle = Handle::TopLeft;  // Resizing
  IPoint grab;                  // Moving: offset from the region's top-left to the pointer
};

struct SelectionState {
  std::optional<std::size_t> focused;
  std::vector<IRect> regions;            // oldest first, at most MAX_REGIONS
  std::vector<std::size_t> held_slots;   // per held region: its position in the held pictures
  Drag drag;
  std::size_t held = 0;                  // leading regions that are held
  IPoint pointer;                        // clamped to 0..bounds inclusive
  std::optional<IPoint> space_anchor;    // Space held while drawing
  IPoint bounds;                         // window width and height
  std::int32_t chrome_scale = 1;
  float ui_scale = 1.0f;
  bool pointer_seen = false;
  std::optional<Handle> hovered_handle;
};

enum class TierHoverKind : std::uint8_t { None, Pill, MenuRow };
struct TierHover {
  TierHoverKind kind = TierHoverKind::None;
  Tier row = Tier::Fast;  // MenuRow
  friend bool operator==(const TierHover&, const TierHover&) = default;
};

// What the overlay keeps per display besides the window and its GPU objects,
// which the renderer keeps (the glyph count it draws among them).
struct OverlayView {
  SelectionState selection;
  PromptState prompt;
  Tier tier = Tier::Fast;
  bool tier_menu_open = false;
  TierHover tier_hover;
  bool prompt_dragging = false;
  bool copy_hovered = false;
  bool needs_redraw = false;
};

// The result of every key, pointer and action step.
enum class OverlayAction : std::uint8_t { None = 0, Redraw = 1, Send = 2, Dismiss = 3, Hold = 4, Copy = 5 };

// Pointer shapes of the cursor rule; the X backend maps them to cursor fonts.
enum class PointerShape : std::uint8_t {
  Arrow,
  PointingHand,
  Crosshair,
  Grab,
  Grabbing,
  ResizeNwSe,
  ResizeNeSw,
  ResizeEw,
  ResizeNs,
};

// A fresh selection for a window of the given size and display scale.
SelectionState make_selection(std::uint32_t width, std::uint32_t height, double display_scale, float ui_scale);
// Clears regions, focus, drag and pointer state for a newly shown frame.
void reset_selection(SelectionState& s);

}  // namespace borvix::capture
