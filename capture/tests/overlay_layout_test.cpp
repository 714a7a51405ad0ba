/*
 * Checks the geometry of the prompt box, its text, the tier menu and the loupe against numbers
 * worked out by hand. The tests build an OverlayView with one settled region, run it through
 * layout_prompt_box or compose_overlay_frame, and compare the rectangles, text runs and glyphs
 * that come back. No Overlay or window is involved, so each view's fields are set directly. The
 * fixed font makes text widths multiples of 10 px, which keeps the expected values exact enough to
 * write down.
 */
#include <gtest/gtest.h>

#include "borvix/common/text.hpp"
#include "overlay/frame_compose.hpp"
#include "overlay/prompt_layout.hpp"
#include "overlay/selection_model.hpp"
#include "overlay_fakes.hpp"

namespace borvix::capture {
namespace {

// Every character of the fixed font advances 10 px; L = 17, p = 8, q = 10 at scale 1.
const OverlayFont font = overlay_testing::fixed_font();
// With p = 8 this comes to 40 + 9.6 + 7.2 = 56.8 px, which makes m below 261.8 px.
constexpr float T = 40 + 1.2f * 8 + 0.9f * 8;  // tier pill width
constexpr float m = 200 + 5 + T;               // narrowest box

// Puts the view in the state after a finished drag: one focused region, settled. Tests change
// single fields from there.
OverlayView view_with(IRect region, std::uint32_t W = 1920, std::uint32_t H = 1080) {
  OverlayView v;
  v.selection = make_selection(W, H, 1.0, 1.0f);
  v.selection.regions = {region};
  v.selection.focused = 0;
  v.selection.drag.kind = DragKind::Settled;
  return v;
}

PromptLayout lay(const OverlayView& v) {
  auto l = layout_prompt_box(v, font);
  // A missing layout is recorded as a failure without ending the test, and the checks that follow
  // run on an empty layout.
  EXPECT_TRUE(l);
  return l.value_or(PromptLayout{});
}

TEST(OverlayLayout, BoxWidthFollowsTheRegionWithinItsBounds) {
  auto wide = lay(view_with(IRect{100, 100, 1100, 300}));
  EXPECT_FLOAT_EQ(wide.box.right - wide.box.left, 804);  // 720 + 0.3 x 280
  EXPECT_FLOAT_EQ((wide.box.left + wide.box.right) / 2, 600);
  // The region ends at y = 300 and the box keeps q = 10 below it.
  EXPECT_FLOAT_EQ(wide.box.top, 310);
  EXPECT_FLOAT_EQ(wide.box.bottom - wide.box.top, 17 + 12);  // one line: L + 1.5 p
  // A region 100 px wide is narrower than the minimum, so m decides the width.
  auto narrow = lay(view_with(IRect{100, 100, 200, 300}));
  EXPECT_FLOAT_EQ(narrow.box.right - narrow.box.left, m);
  // The window bound wins over the minimum: 200 - 20 = 180 is less than m.
  auto tiny_window = lay(view_with(IRect{0, 0, 100, 100}, 200, 400));
  EXPECT_FLOAT_EQ(tiny_window.box.right - tiny_window.box.left, 180);  // W - 2 q
  // A region 7 px wide gets no box at all, so this calls the layout directly instead of lay(),
  // which expects a result.
  EXPECT_FALSE(layout_prompt_box(view_with(IRect{0, 0, 7, 100}), font));
}

TEST(OverlayLayout, BoxGoesBelowAboveOrOverTheRegion) {
  // The region reaches the window's bottom edge, so the box goes above it and ends at 900 - 10 =
  // 890.
  auto above = lay(view_with(IRect{100, 900, 500, 1080}));
  EXPECT_FLOAT_EQ(above.box.bottom, 890);
  auto full = lay(view_with(IRect{0, 0, 1920, 1080}));
  EXPECT_FLOAT_EQ(full.box.bottom, 1070);  // q above the region's bottom edge
  // Centred on x = 50, a box 261.8 px wide would start left of the window. Button and box are
  // pushed right together: the button takes 10 to 35, and the box starts at 45.
  auto left = lay(view_with(IRect{0, 100, 100, 200}));
  EXPECT_FLOAT_EQ(left.copy_button.left, 10);
  EXPECT_FLOAT_EQ(left.copy_button.right - left.copy_button.left, 8 + 17);
  EXPECT_FLOAT_EQ(left.copy_button.right + 10, left.box.left);
}

TEST(OverlayLayout, WrappingBreaksAfterSpacesAndCutsLongWords) {
  // Ranges are half-open. "abc " takes 40 px and the whole text 70, more than 65, so the break
  // falls after the space, which stays on the first line.
  EXPECT_EQ(wrap_text(font.glyphs, U"abc def", 65), (std::vector<LineRange>{{0, 4}, {4, 7}}));
  EXPECT_EQ(wrap_text(font.glyphs, U"abcdefgh", 35), (std::vector<LineRange>{{0, 3}, {3, 6}, {6, 8}}));
  // A line feed belongs to the line it ends and opens an empty one after it. Empty text still
  // gives one line, so the caret has a place to stand.
  EXPECT_EQ(wrap_text(font.glyphs, U"a\n", 100), (std::vector<LineRange>{{0, 2}, {2, 2}}));
  EXPECT_EQ(wrap_text(font.glyphs, U"", 100), (std::vector<LineRange>{{0, 0}}));
}

TEST(OverlayLayout, FiveLinesScrollToShowTheCaret) {
  auto v = view_with(IRect{100, 100, 1100, 300});
  v.prompt.text = "1\n2\n3\n4\n5\n6";
  v.prompt.focused = true;
  // Six digits and five line feeds make 11 characters, so this is the end of the text. Five of the
  // six lines fit, and the first scrolls out.
  v.prompt.caret = v.prompt.anchor = 11;
  auto end = lay(v);
  ASSERT_EQ(end.lines.size(), 5u);
  EXPECT_EQ(end.lines.front().text, U"2\n");
  EXPECT_FLOAT_EQ(end.box.bottom - end.box.top, 5 * 17 + 12);
  v.prompt.caret = v.prompt.anchor = 0;
  auto start = lay(v);
  EXPECT_EQ(start.lines.front().text, U"1\n");
  EXPECT_EQ(start.lines.back().text, U"5\n");

  v.prompt.text = "ab\n";
  // The caret stands after the line feed, so it must appear at the start of the second line and
  // not at the end of the first.
  v.prompt.caret = v.prompt.anchor = 3;
  auto after_lf = lay(v);
  ASSERT_TRUE(after_lf.caret_rect);
  EXPECT_FLOAT_EQ(after_lf.caret_rect->left, after_lf.text_left);
  EXPECT_FLOAT_EQ(after_lf.caret_rect->top, after_lf.text_top + 17);
}

TEST(OverlayLayout, ClicksLandOnCharacterHalvesAndNeverAfterALineFeed) {
  auto v = view_with(IRect{100, 100, 1100, 300});
  v.prompt.text = "abc\nde";
  v.prompt.focused = true;
  auto l = lay(v);
  const float y0 = l.text_top + 2, y1 = l.text_top + 17 + 2;
  EXPECT_EQ(prompt_index_at(font.glyphs, l, l.text_left + 4, y0), 0u);   // left half of a
  EXPECT_EQ(prompt_index_at(font.glyphs, l, l.text_left + 6, y0), 1u);   // right half of a
  // Index 4 would already be the start of the next line, so a click far to the right has to stop
  // at 3.
  EXPECT_EQ(prompt_index_at(font.glyphs, l, l.text_left + 500, y0), 3u); // before the line feed
  EXPECT_EQ(prompt_index_at(font.glyphs, l, l.text_left - 5, y1), 4u);
  // A click below the text counts for the last line, here at its end.
  EXPECT_EQ(prompt_index_at(font.glyphs, l, l.text_left + 500, y1 + 200), 6u);
}

TEST(OverlayLayout, SelectionBandsSpanLinesAndFullTextWidth) {
  auto v = view_with(IRect{100, 100, 1100, 300});
  v.prompt.text = "1\n2\n3\n4\n5\n6\n7";
  v.prompt.focused = true;
  v.prompt.anchor = 0;  // on a line scrolled out above
  v.prompt.caret = 13;  // "7": the last line
  auto l = lay(v);
  ASSERT_TRUE(l.selection_head && l.selection_body && l.selection_tail);
  // The anchor's line is not visible, so the first band starts at the left edge of the text
  // instead of at the anchor.
  EXPECT_FLOAT_EQ(l.selection_head->left, l.text_left);
  EXPECT_FLOAT_EQ(l.selection_head->right, l.text_left + l.text_width);
  EXPECT_FLOAT_EQ(l.selection_tail->right, l.text_left + 10);  // ends at the caret, just after "7"
}

TEST(OverlayLayout, TierMenuOpensAwayFromTheRegionAndStaysOnTheWindow) {
  auto below = view_with(IRect{100, 100, 500, 300});
  below.tier_menu_open = true;
  auto l = lay(below);
  ASSERT_TRUE(l.menu);
  EXPECT_FLOAT_EQ(l.menu->panel.top, l.box.bottom + 4);
  auto above = view_with(IRect{100, 900, 500, 1080});
  above.tier_menu_open = true;
  auto a = lay(above);
  EXPECT_LT(a.menu->panel.bottom, a.box.top);
  // Only the bounds are checked here: whichever way the menu opens, its panel must stay between 0
  // and 1080.
  auto squeezed = view_with(IRect{100, 60, 500, 1080}, 1920, 1080);  // box over the region's bottom part
  squeezed.tier_menu_open = true;
  auto s = lay(squeezed);
  EXPECT_GE(s.menu->panel.top, 0);
  EXPECT_LE(s.menu->panel.bottom, 1080);
}

TEST(OverlayLayout, ComposedMenuLabelsFadeForTheTierNotChosen) {
  auto v = view_with(IRect{100, 100, 500, 300});
  v.tier = Tier::Best;
  v.tier_menu_open = true;
  auto f = compose_overlay_frame(v, font, {}, {});
  std::map<std::u32string, float> alpha;
  // If a text is drawn more than once, the map keeps the alpha of its last run.
  for (const auto& r : f.runs) alpha[r.text] = r.alpha;
  EXPECT_FLOAT_EQ(alpha[U"Best"], 1.0f);
  EXPECT_FLOAT_EQ(alpha[U"Fast"], 0.62f);
  EXPECT_FLOAT_EQ(alpha[U"20 credits"], 0.8f);
  // The two fades multiply: 0.8 x 0.62 = 0.496.
  EXPECT_FLOAT_EQ(alpha[U"1 credit"], 0.8f * 0.62f);
  ASSERT_TRUE(f.scene.tier_chosen);
  EXPECT_FLOAT_EQ(f.scene.tier_chosen->top, f.scene.tier_menu->top + 0.4f * 8 + 17 + 4);  // the Best row
  EXPECT_FLOAT_EQ(f.runs.back().alpha, 0.66f);  // dimmed placeholder
}

TEST(OverlayLayout, LoupeFlipsAtTheWindowEdgeAndItsReadoutMovesAbove) {
  auto v = view_with(IRect{0, 0, 0, 0});
  // The helper always adds a region, so it is taken out again to get the idle state before a first
  // drag.
  v.selection.regions.clear();
  v.selection.focused.reset();
  v.selection.drag.kind = DragKind::Idle;
  FrameParams params;
  params.loupe_opacity = 1;
  const std::int32_t R = 56;
  // The pointer is at 1798, so the loupe covers 1808 to 1920 and its centre is 1864. One pixel
  // further it would end at 1921 and flips to the left, with its centre at 1733.
  drag_selection_to(v.selection, 1920 - 10 - 2 * R, 100);  // exactly fits on the right
  auto right = compose_overlay_frame(v, font, {}, params);
  ASSERT_TRUE(right.scene.loupe);
  EXPECT_FLOAT_EQ(right.scene.loupe->centre_x, 1920 - 10 - 2 * R + 10 + R);
  drag_selection_to(v.selection, 1920 - 10 - 2 * R + 1, 950);
  auto flipped = compose_overlay_frame(v, font, {}, params);
  EXPECT_FLOAT_EQ(flipped.scene.loupe->centre_x, 1920 - 10 - 2 * R + 1 - 10 - R);
  EXPECT_LT(flipped.scene.loupe_label->bottom, flipped.scene.loupe->centre_y);
  EXPECT_EQ(flipped.runs.back().text, text::to_u32("1799, 950"));
  params.loupe_opacity = 0;
  EXPECT_FALSE(compose_overlay_frame(v, font, {}, params).scene.loupe);
}

TEST(OverlayLayout, ChipsShowOnlyOnRegionsLargeEnoughAndGlyphsStopAtTheLimit) {
  auto v = view_with(IRect{50, 100, 1850, 400});
  // This region is 20 x 20 px, too small for a chip. It still has an entry in region_closes, left
  // degenerate, so the indices keep matching the regions.
  v.selection.regions.push_back(IRect{1860, 100, 1880, 120});
  v.selection.focused = 0;
  v.prompt.focused = true;
  // A full prompt in a wide box supplies enough characters to reach the glyph limit.
  v.prompt.text.assign(PROMPT_MAX_CHARS, 'x');
  v.prompt.caret = v.prompt.anchor = PROMPT_MAX_CHARS;
  auto f = compose_overlay_frame(v, font, {}, {});
  EXPECT_FALSE(f.scene.region_closes[0].degenerate());
  EXPECT_TRUE(f.scene.region_closes[1].degenerate());
  EXPECT_EQ(f.runs[0].text, U"1");
  EXPECT_EQ(f.runs[1].text, U"\u00D7");
  ASSERT_EQ(f.glyphs.size(), MAX_GLYPHS);
  EXPECT_FLOAT_EQ(f.glyphs[0].atlas_x, float(U'1'));  // chip labels come first and are kept
  EXPECT_FLOAT_EQ(f.scene.border_width, 2);
  EXPECT_TRUE(f.scene.show_handles);
}

}  // namespace
}  // namespace borvix::capture
