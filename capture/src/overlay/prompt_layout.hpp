#pragma once
// Where the prompt box, its text, the Copy button and the tier pill and menu
// lie for one window. Recomputed for every composition and every hit test, so
// what is drawn and what is clicked always agree.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "borvix/capture/overlay/glyphs.hpp"
#include "borvix/capture/overlay/overlay_state.hpp"
#include "borvix/capture/render/overlay_scene.hpp"

namespace borvix::capture {

using FRect = render::Rect;

inline constexpr std::size_t PROMPT_VISIBLE_LINES = 5;
inline constexpr const char* PROMPT_PLACEHOLDER = "Type to ask, or Enter to send";

struct FPoint {
  float x = 0, y = 0;
};

struct LineRange {
  std::size_t start = 0, end = 0;  // characters; end exclusive, includes the line's line feed
  friend bool operator==(const LineRange&, const LineRange&) = default;
};

struct LaidOutLine {
  std::u32string text;
  float x = 0, y = 0;
};

struct TierMenuLayout {
  std::array<FRect, 2> rows;  // Fast, Best
  FRect panel;
  std::array<FPoint, 2> name_pos;
  std::array<FPoint, 2> credit_pos;
};

struct PromptLayout {
  std::vector<LaidOutLine> lines;
  FRect box;
  float text_left = 0, text_top = 0;
  FRect copy_button;
  std::optional<FRect> caret_rect;
  std::optional<FRect> selection_head, selection_body, selection_tail;
  std::optional<TierMenuLayout> menu;
  FRect tier_pill;
  FRect tier_chevron;
  FPoint tier_label_pos;
  float line_height = 0;
  float text_alpha = 1;
  // Kept for hit tests and caret moves: the laid-out text, the wrap width,
  // every wrapped line (shown or scrolled out), the first one shown and the
  // caret's line among them.
  std::u32string laid_out;
  float text_width = 1;
  std::vector<LineRange> wrapped;
  std::size_t first_shown = 0;
  std::size_t caret_line = 0;

  // The wrapped lines in the box, one for each of `lines`.
  std::span<const LineRange> shown_lines() const { return std::span(wrapped).subspan(first_shown, lines.size()); }
};

// Layout units of a window: s = chrome scale x UI scale, padding p = 8 s, margin q = 10 s.
struct LayoutUnits {
  float s = 1, p = 8, q = 10;
};
LayoutUnits layout_units(const SelectionState& s);

// "1 credit" or "20 credits": the price column of the tier menu.
std::string_view tier_credit_label(Tier t);
float tier_pill_width(const GlyphMap& glyphs, float p);
std::vector<LineRange> wrap_text(const GlyphMap& glyphs, std::u32string_view text, float wrap_width);

std::optional<PromptLayout> layout_prompt_box(const OverlayView& view, const GlyphMap& glyphs, float W, float H, float p,
                                              float q, float L);
// The same with the units and line height of the window and font.
std::optional<PromptLayout> layout_prompt_box(const OverlayView& view, const OverlayFont& font);

// Character index of the prompt text under a point of the box.
std::uint64_t prompt_index_at(const GlyphMap& glyphs, const PromptLayout& layout, float x, float y);
// Character index at x on the wrapped line `step` lines below the caret's
// (above when negative), scrolled out or not; none past the first or last line.
std::optional<std::uint64_t> prompt_index_beside_caret(const GlyphMap& glyphs, const PromptLayout& layout, float x,
                                                       int step);

bool inside(const FRect& r, float x, float y);

}  // namespace borvix::capture
