#pragma once
// What one overlay frame shows, as the overlay's layout hands it to the
// renderer. Rectangles are (left, top, right, bottom) in window pixels with
// right and bottom exclusive; right <= left means absent everywhere.
#include <array>
#include <cstdint>
#include <optional>

namespace borvix::capture::render {

struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool degenerate() const { return !(right > left); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const Vec4&, const Vec4&) = default;
};

struct Loupe {
  float centre_x = 0, centre_y = 0, radius = 0, zoom = 1;
};

struct OverlayScene {
  std::optional<std::uint32_t> focused_index;
  std::uint32_t held_count = 0;
  std::array<Vec4, 4> held_sources{};  // (x, y, width, height) in held-atlas texels
  Vec4 held_atlas_size{1, 1, 0, 0};  // (width, height, scale when shrunk to fit the device else 0, 0)
  std::array<Rect, 4> regions{};
  std::array<Rect, 4> region_badges{};
  std::array<Rect, 4> region_closes{};
  std::uint32_t region_count = 0;
  Vec4 cursor_viewport{};  // (cursor x, cursor y, window width, window height)
  std::optional<Rect> focused_selection;
  std::optional<Loupe> loupe;
  std::optional<Rect> loupe_label;
  std::optional<Rect> swatch;
  std::optional<Rect> prompt;
  std::optional<Rect> caret;
  std::optional<Rect> selection_head;
  std::optional<Rect> selection_body;
  std::optional<Rect> selection_tail;
  std::optional<Rect> tier_pill;
  std::optional<Rect> tier_chevron;
  std::optional<Rect> copy_button;
  std::optional<Rect> tier_menu;
  std::optional<Rect> tier_chosen;
  std::optional<Rect> hovered;
  float dim = 0.4f;
  std::array<float, 3> accent{0.13f, 0.79f, 0.94f};
  float border_width = 0;
  float handle_half_size = 0;
  float loupe_opacity = 1.0f;
  std::optional<std::uint8_t> hovered_handle;  // 0..7 clockwise from the top-left
  bool show_handles = false;
};

// The scene the warm-up draws: the whole frame at 0.4 brightness, nothing else.
inline OverlayScene warm_up_scene() { return OverlayScene{}; }

}  // namespace borvix::capture::render
