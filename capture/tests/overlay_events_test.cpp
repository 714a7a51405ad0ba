/*
 * Sends window events to a shown overlay and checks how they are shared out between the prompt,
 * the regions, the tier menu and the loupe. Which one gets a key depends on state built up first:
 * whether a region is settled, whether the prompt has the focus and which modifiers are down. Hit
 * positions are read from layout, which has to be computed again when the view changes what is
 * laid out. Cursor shapes and redraw requests appear when about_to_wait runs. The last tests cover
 * changes to the set of displays and their scales.
 */
#include <gtest/gtest.h>

#include "borvix/common/log.hpp"
#include "overlay_fakes.hpp"

namespace borvix::capture {
namespace {

using namespace std::chrono_literals;
using overlay_testing::display;
using overlay_testing::OverlayRig;
using overlay_testing::unique_frame;

struct Shown : OverlayRig {
  Shown() : OverlayRig({display(7, 1920, 1080)}) {
    EXPECT_TRUE(overlay->show_frame(unique_frame(display(7, 1920, 1080)), false, HeldState::None));
  }
  OverlayView& v() { return view().view; }
};

TEST(OverlayEvents, TheLKeyTypesOnceARegionIsSettledAndCtrlLAlwaysTogglesTheLoupe) {
  Shown r;
  // No region yet, so L is a command; after the drag the same key goes to the prompt and gives it
  // the focus. loupe_target is the value the fade runs to, so it changes at once.
  r.key(OverlayKey::L, "l");
  EXPECT_FLOAT_EQ(r.overlay->loupe_target(), 1.0f);
  r.drag(100, 100, 400, 300);
  r.key(OverlayKey::L, "l");
  EXPECT_EQ(r.v().prompt.text, "l");
  EXPECT_TRUE(r.v().prompt.focused);
  EXPECT_FLOAT_EQ(r.overlay->loupe_target(), 1.0f);
  r.mods(false, true);
  r.key(OverlayKey::L, "\x0c");
  EXPECT_FLOAT_EQ(r.overlay->loupe_target(), 0.0f);
  EXPECT_EQ(r.v().prompt.text, "l");  // control characters type nothing
}

TEST(OverlayEvents, CtrlCCopiesThePromptSelectionOrThePicture) {
  Shown r;
  r.drag(100, 100, 400, 300);
  r.type("abc");
  r.mods(false, true);
  r.key(OverlayKey::C, "\x03");  // focused, nothing selected: nothing at all
  EXPECT_FALSE(r.platform->clipboard);
  EXPECT_TRUE(r.pictures->copies.empty());
  r.key(OverlayKey::A, "\x01");
  r.key(OverlayKey::C, "\x03");
  EXPECT_EQ(r.platform->clipboard, "abc");
  EXPECT_TRUE(r.pictures->copies.empty());
  // The cut leaves abc on the clipboard, so two pastes give abcabc, and undo takes back one paste
  // and not both.
  r.key(OverlayKey::X, "\x18");
  EXPECT_EQ(r.v().prompt.text, "");
  r.key(OverlayKey::V, "\x16");
  r.key(OverlayKey::V, "\x16");
  EXPECT_EQ(r.v().prompt.text, "abcabc");
  r.key(OverlayKey::Z, "\x1a");
  EXPECT_EQ(r.v().prompt.text, "abc");
  r.mods(false, false);
  r.key(OverlayKey::Escape);  // the prompt lets go of the focus
  r.mods(false, true);
  r.key(OverlayKey::C, "\x03");
  EXPECT_EQ(r.pictures->copies.size(), 1u);
  EXPECT_FALSE(r.overlay->is_shown());
}

TEST(OverlayEvents, ACutThatTheClipboardRefusesKeepsTheText) {
  Shown r;
  r.drag(100, 100, 400, 300);
  r.type("keep");
  r.platform->clipboard_refuses = true;
  r.mods(false, true);
  r.key(OverlayKey::A);
  // The clipboard has to accept the text before the prompt deletes it, or a refused cut would lose
  // it.
  r.key(OverlayKey::X);
  EXPECT_EQ(r.v().prompt.text, "keep");
}

TEST(OverlayEvents, ArrowsNudgeTheRegionUnlessThePromptHasTheFocus) {
  Shown r;
  r.drag(1800, 100, 1915, 300);
  r.mods(true, false);
  // The region has 5 pixels left to the edge at 1920, so it stops there with its width of 115
  // kept. Clamping the right edge alone would have shrunk it. The plain arrow below moves by 1.
  r.key(OverlayKey::Right);
  EXPECT_EQ(r.v().selection.regions[0], (IRect{1805, 100, 1920, 300}));
  r.mods(false, false);
  r.key(OverlayKey::Down);
  EXPECT_EQ(r.v().selection.regions[0].y0, 101);
  r.type("ab");
  r.key(OverlayKey::Left);
  EXPECT_EQ(r.v().prompt.caret, 1u);
  EXPECT_EQ(r.v().selection.regions[0].x0, 1805);
}

TEST(OverlayEvents, UpAndDownMoveTheCaretAcrossWrappedLines) {
  Shown r;
  r.drag(100, 100, 400, 300);
  r.type("ab");
  r.mods(true, false);
  r.key(OverlayKey::Enter);
  r.mods(false, false);
  r.type("cdef");
  EXPECT_EQ(r.v().prompt.caret, 7u);
  r.key(OverlayKey::Up);
  EXPECT_EQ(r.v().prompt.caret, 2u);  // the end of "ab", before its line feed
  r.key(OverlayKey::Down);
  // Column 2 of the line that starts at 3. The column is taken from where the caret is now;
  // remembering column 4 from the first press would have given 7.
  EXPECT_EQ(r.v().prompt.caret, 5u);
}

TEST(OverlayEvents, UpAndDownReachEveryLineOfALongPromptAndTheShownLinesFollow) {
  Shown r;
  r.drag(100, 100, 400, 300);
  // Eight lines "a0" to "a7", three characters apart; five are shown at once.
  for (int i = 0; i < 8; ++i) {
    if (i > 0) {
      r.mods(true, false);
      r.key(OverlayKey::Enter);
      r.mods(false, false);
    }
    r.type("a" + std::to_string(i));
  }
  // Home goes to the start of the whole text, not of the last line, which would be 21.
  r.key(OverlayKey::Home);
  ASSERT_EQ(r.v().prompt.caret, 0u);
  // Computes the layout anew at each call, since the shown lines move with the caret. The range
  // excludes its end; the carets tested reach 22 at most, and the text ends at 23.
  auto shown_caret_line = [&] {
    auto lay = r.overlay->layout(r.view());
    EXPECT_TRUE(lay && lay->caret_rect);
    const auto c = r.v().prompt.caret;
    return lay->shown_lines().front().start <= c && c < lay->shown_lines().back().end;
  };
  for (std::uint64_t line = 1; line < 8; ++line) {
    r.key(OverlayKey::Down);
    EXPECT_EQ(r.v().prompt.caret, 3 * line) << "down to line " << line;
    EXPECT_TRUE(shown_caret_line()) << "line " << line;
  }
  r.key(OverlayKey::Down);  // the last line: nowhere further to go
  EXPECT_EQ(r.v().prompt.caret, 21u);
  r.key(OverlayKey::Right);
  r.mods(true, false);
  // The body runs for 6 down to 0; a plain line >= 0 test would never be false for an unsigned
  // counter. The caret goes 19, 16 and so on to 1, while the anchor stays at 22.
  for (std::uint64_t line = 7; line-- > 0;) {
    r.key(OverlayKey::Up);  // extending, from between the "a" and the "7"
    EXPECT_EQ(r.v().prompt.caret, 3 * line + 1) << "up to line " << line;
    EXPECT_TRUE(shown_caret_line()) << "line " << line;
  }
  EXPECT_EQ(r.v().prompt.anchor, 22u);
}

TEST(OverlayEvents, TierKeysAndTheMenuChooseTheTier) {
  Shown r;
  r.mods(false, true);
  r.key(OverlayKey::Digit2);  // no settled region: nothing
  EXPECT_EQ(r.v().tier, Tier::Fast);
  r.mods(false, false);
  r.drag(100, 100, 400, 300);
  r.mods(false, true);
  r.key(OverlayKey::Digit2);
  EXPECT_EQ(r.v().tier, Tier::Best);
  r.mods(false, false);

  auto lay = r.overlay->layout(r.view());
  ASSERT_TRUE(lay);
  r.move(lay->tier_pill.left + 1, lay->tier_pill.top + 1);
  EXPECT_EQ(r.v().tier_hover.kind, TierHoverKind::Pill);
  r.press();
  r.release();
  ASSERT_TRUE(r.v().tier_menu_open);
  // The earlier layout was made before the menu opened, so the rows have to be read from a new
  // one.
  lay = r.overlay->layout(r.view());
  const auto& fast = lay->menu->rows[0];
  r.move(fast.left + 2, fast.top + 2);
  EXPECT_EQ(r.v().tier_hover, (TierHover{TierHoverKind::MenuRow, Tier::Fast}));
  r.press();
  r.release();
  EXPECT_EQ(r.v().tier, Tier::Fast);
  EXPECT_FALSE(r.v().tier_menu_open);
  // The pointer has not moved, yet the hover must go, because the row under it is gone.
  EXPECT_EQ(r.v().tier_hover.kind, TierHoverKind::None);
  EXPECT_EQ(r.v().selection.regions.size(), 1u);  // the press never reached the selection
}

TEST(OverlayEvents, ClickingInThePromptPlacesTheCaretAndDraggingSelects) {
  Shown r;
  r.drag(100, 100, 400, 300);
  r.type("hello");
  r.key(OverlayKey::Escape);
  auto lay = r.overlay->layout(r.view());
  ASSERT_TRUE(lay);
  const float y = lay->text_top + 3;
  // Characters here are about 10 wide, so 16 falls in the right half of the second and the caret
  // lands after it; 46 falls likewise in the fifth and gives 5. The selection from 2 to 5 is
  // "llo".
  r.move(lay->text_left + 16, y);  // right half of "e": after it
  r.press();
  EXPECT_TRUE(r.v().prompt.focused);
  EXPECT_EQ(r.v().prompt.caret, 2u);
  r.move(lay->text_left + 46, y);  // right half of the last "o"
  r.release();
  EXPECT_EQ(*prompt_selected_text(r.v().prompt), "llo");
  EXPECT_EQ(r.v().selection.regions[0], (IRect{100, 100, 400, 300}));
}

TEST(OverlayEvents, TheCursorFollowsWhatThePointerIsOver) {
  Shown r;
  r.move(50, 50);
  r.overlay->about_to_wait();
  EXPECT_EQ(r.platform->cursors.back(), PointerShape::Crosshair);
  r.drag(100, 100, 400, 300);
  auto lay = r.overlay->layout(r.view());
  // The points hit in turn the region's corner, bottom edge and inside, two controls, the box, and
  // the area outside.
  struct Case {
    float x, y;
    PointerShape expected;
  } cases[] = {
      {100, 100, PointerShape::ResizeNwSe},
      {250, 300, PointerShape::ResizeNs},
      {250, 200, PointerShape::Grab},
      {lay->copy_button.left + 1, lay->copy_button.top + 1, PointerShape::PointingHand},
      {lay->tier_pill.left + 1, lay->tier_pill.top + 1, PointerShape::PointingHand},
      {lay->box.left + 1, lay->box.bottom - 1, PointerShape::Arrow},
      {900, 900, PointerShape::Crosshair},
  };
  for (const auto& c : cases) {
    r.move(c.x, c.y);
    r.overlay->about_to_wait();
    EXPECT_EQ(r.platform->cursors.back(), c.expected) << c.x << "," << c.y;
  }
  r.move(250, 200);
  r.press();
  r.move(260, 210);
  r.overlay->about_to_wait();
  EXPECT_EQ(r.platform->cursors.back(), PointerShape::Grabbing);
}

TEST(OverlayEvents, TheLoupeFadesOverAHundredAndTwentyMilliseconds) {
  Shown r;
  r.mods(false, true);
  r.key(OverlayKey::L);
  r.overlay->about_to_wait();
  ASSERT_EQ(r.platform->redraw_requests.size(), 1u);
  // 60 of 120 ms gives an opacity of 0.5. The redraw event moves the opacity on, and about_to_wait
  // asks for another redraw while the fade runs.
  r.clock.t += 60ms;
  r.event(ev::RedrawRequested{});
  EXPECT_NEAR(r.overlay->loupe_opacity(), 0.5f, 1e-4);
  r.overlay->about_to_wait();
  EXPECT_EQ(r.platform->redraw_requests.size(), 2u);
  // 130 ms in all passes the end, so the opacity stops at 1 instead of about 1.08.
  r.clock.t += 70ms;
  r.event(ev::RedrawRequested{});
  EXPECT_FLOAT_EQ(r.overlay->loupe_opacity(), 1.0f);
  r.overlay->about_to_wait();
  EXPECT_EQ(r.platform->redraw_requests.size(), 2u);  // the fade has ended
}

TEST(OverlayEvents, UiScaleIsClampedForDrawingAndSpaceMovesARegionBeingDrawn) {
  Shown r;
  r.overlay->set_ui_scale(3.0f);
  // The factor is limited to the range 0.55 to 2.2, and the atlas is sized from the limited value
  // with 17 as base.
  EXPECT_FLOAT_EQ(r.overlay->ui_scale(), 2.2f);
  EXPECT_FLOAT_EQ(r.v().selection.ui_scale, 2.2f);
  EXPECT_FLOAT_EQ(r.windows->atlas_sizes.back(), 17.0f * 2.2f);
  r.overlay->set_ui_scale(0.1f);
  EXPECT_FLOAT_EQ(r.overlay->ui_scale(), 0.55f);

  r.move(100, 100);
  r.press();
  r.move(200, 200);
  r.key(OverlayKey::Space, " ");
  // With Space held, the move by 100, 50 shifts the whole region from 100, 100, 200, 200 to 200,
  // 150, 300, 250 instead of stretching it.
  r.move(300, 250);
  r.key(OverlayKey::Space, {}, false);
  r.release();
  EXPECT_EQ(r.v().selection.regions[0], (IRect{200, 150, 300, 250}));
  EXPECT_EQ(r.v().prompt.text, "");
}

// The atlas size follows the first display's scale and the clamped factor,
// and without a display the base size alone.
TEST(OverlayEvents, UiScaleSizesTheAtlasForTheFirstDisplay) {
  OverlayRig r({display(7, 1920, 1080), display(8, 1280, 1024, 1920, 0)});
  const std::pair<float, float> cases[] = {{3.0f, 17.0f * 2.2f}, {0.3f, 17.0f * 0.55f}, {1.21f, 20.57f}};
  for (const auto& [factor, px] : cases) {
    r.overlay->set_ui_scale(factor);
    EXPECT_NEAR(r.windows->atlas_sizes.back(), px, 1e-3) << factor;
  }
  r.overlay->set_ui_scale(3.0f);
  EXPECT_EQ(r.view(7).view.selection.ui_scale, 2.2f);
  EXPECT_EQ(r.view(8).view.selection.ui_scale, 2.2f);

  // Without a display there is no scale to multiply by, so 17 times 2 remains.
  OverlayRig none(std::vector<DisplayInfo>{});
  none.overlay->set_ui_scale(2.0f);
  EXPECT_NEAR(none.windows->atlas_sizes.back(), 34.0f, 1e-4);
}

TEST(OverlayEvents, HidingClearsTheShownWindowsHoverAndRedrawOnly) {
  OverlayRig r;
  r.overlay->hide_overlay();  // nothing shown: nothing changes
  EXPECT_TRUE(std::find(r.windows->calls.begin(), r.windows->calls.end(), "hide 7") == r.windows->calls.end());
  ASSERT_TRUE(r.overlay->show_frame(unique_frame(display(7, 1920, 1080)), false, HeldState::None));
  EXPECT_FLOAT_EQ(r.windows->last_scene.dim, 0.4f);
  r.view().view.copy_hovered = true;
  r.view().view.needs_redraw = true;
  r.overlay->hide_overlay();
  EXPECT_FALSE(r.overlay->is_shown());
  EXPECT_FALSE(r.windows->visible[7]);
  EXPECT_FALSE(r.view().view.copy_hovered);
  EXPECT_FALSE(r.view().view.needs_redraw);
}

TEST(OverlayEvents, ResizingTheWindowKeepsRegionsOnIt) {
  Shown r;
  r.drag(1500, 900, 1900, 1000);
  r.event(ev::Resized{0, 500});  // a zero side does nothing
  EXPECT_EQ(r.v().selection.bounds, (IPoint{1920, 1080}));
  r.event(ev::Resized{1280, 720});
  // The region lay wholly beyond the new size, so its corners are clamped to 1280, 720. It becomes
  // empty but stays in the list.
  EXPECT_EQ(r.v().selection.regions[0], (IRect{1280, 720, 1280, 720}));
  EXPECT_TRUE(r.v().needs_redraw);
  r.event(ev::CloseRequested{});
  EXPECT_TRUE(r.overlay->is_shown());
}

}  // namespace
}  // namespace borvix::capture

namespace borvix::capture {
namespace {

TEST(OverlaySync, MatchingDisplaysKeepTheirViewsAndChangedOnesAreReplaced) {
  auto a = overlay_testing::display(1, 1920, 1080), b = overlay_testing::display(2, 1280, 1024, 1920, 0);
  overlay_testing::OverlayRig r({a, b});
  r.view(1).view.prompt.text = "kept";
  r.view(2).view.prompt.text = "kept too";
  auto b_rescaled = b;
  // One changed field is enough for the record to count as another display: the old view and its
  // prompt text are dropped.
  b_rescaled.scale = 1.5;
  ASSERT_TRUE(r.overlay->sync_windows({a, b_rescaled}));
  ASSERT_EQ(r.overlay->overlays().size(), 2u);
  EXPECT_EQ(r.view(1).view.prompt.text, "kept");
  EXPECT_EQ(r.view(2).view.prompt.text, "");  // a changed record gets a new window
  EXPECT_EQ(r.view(2).view.selection.chrome_scale, 2);
  ASSERT_TRUE(r.overlay->sync_windows({a}));  // unplugged
  ASSERT_EQ(r.overlay->overlays().size(), 1u);
  EXPECT_EQ(r.view(1).view.prompt.text, "kept");
  // An empty list is refused and leaves the windows as they were, so the last view survives.
  auto none = r.overlay->sync_windows({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "overlay: no displays were found");
  EXPECT_EQ(r.overlay->overlays().size(), 1u);
}

// Rounding half to even would give 2 for both 1.5 and 2.5, so 2.5 is the case that tells the two
// rules apart.
TEST(OverlaySync, ChromeScaleRoundsEachDisplaysScale) {
  auto first = display(7, 1920, 1080), second = display(8, 1920, 1080, 1920, 0),
       third = display(9, 1920, 1080, 3840, 0);
  first.scale = 1.5;
  second.scale = 2.5;
  third.scale = 1.4;
  overlay_testing::OverlayRig r({first, second, third});
  EXPECT_EQ(r.view(7).view.selection.chrome_scale, 2);  // 1.5 rounds to 2
  EXPECT_EQ(r.view(9).view.selection.chrome_scale, 1);
  EXPECT_EQ(r.view(8).view.selection.chrome_scale, 3);  // 2.5 rounds away from zero
}

// record_sync_log is handed just the line, so it needs a global to write to. It copies the text,
// since a string_view does not own it.
std::vector<std::string> g_sync_log;
void record_sync_log(std::string_view line) { g_sync_log.emplace_back(line); }

TEST(OverlaySync, AWarmUpWarningOfALaterSyncIsLoggedOnce) {
  auto a = overlay_testing::display(1, 1920, 1080), b = overlay_testing::display(2, 1280, 1024, 1920, 0);
  overlay_testing::OverlayRig r({a});
  // Set after the rig is built with display 1 alone, so display 2 is first warmed up in the sync
  // below.
  r.windows->cold_displays = {2};
  g_sync_log.clear();
  borvix::set_log_sink(&record_sync_log);
  const bool first = r.overlay->sync_windows({a, b}).has_value();
  const bool again = r.overlay->sync_windows({a, b}).has_value();  // b's window is kept, not warmed again
  // Taken out before the ASSERT, which could return early and leave the sink in place for later
  // tests.
  borvix::set_log_sink(nullptr);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(g_sync_log, std::vector<std::string>{"display 2: overlay warm-up did not present (lost); the first "
                                                 "capture will be slower than the budget"});
}

}  // namespace
}  // namespace borvix::capture
