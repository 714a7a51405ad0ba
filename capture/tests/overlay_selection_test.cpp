/*
 * Drives the overlay's selection model with pointer moves, presses and releases, and checks the
 * regions, the focus and the drag kind that come out. A gesture runs move, press, move, end: the
 * press takes no coordinates and acts where the last move left the pointer. Each test owns its
 * SelectionState, so nothing carries over between tests and no window or renderer is needed.
 */
#include <gtest/gtest.h>

#include "overlay/held_regions.hpp"
#include "overlay/selection_model.hpp"

namespace borvix::capture {
namespace {

SelectionState fresh(std::uint32_t w = 1920, std::uint32_t h = 1080) { return make_selection(w, h, 1.0, 1.0f); }

// The first move places the pointer, since a press has no position of its own; shift matters at
// the press, so the moves and the end do not take it.
void drag(SelectionState& s, int x0, int y0, int x1, int y1, bool shift = false) {
  drag_selection_to(s, x0, y0);
  press_on_selection(s, shift);
  drag_selection_to(s, x1, y1);
  end_selection_drag(s);
}

TEST(OverlaySelection, AClickWithoutDraggingLeavesNothing) {
  auto s = fresh();
  drag_selection_to(s, 50, 50);
  EXPECT_EQ(press_on_selection(s, false), OverlayAction::Redraw);
  EXPECT_EQ(s.drag.kind, DragKind::Drawing);
  EXPECT_TRUE(end_selection_drag(s));
  EXPECT_TRUE(s.regions.empty());
  EXPECT_FALSE(s.focused);
  EXPECT_EQ(s.drag.kind, DragKind::Idle);
  EXPECT_FALSE(end_selection_drag(s));
}

TEST(OverlaySelection, RegionsBelowEightPixelsAreDiscarded) {
  auto s = fresh();
  // 7 wide by 20 tall: one side under eight is enough to drop the region. The next one is exactly
  // 8 by 8 and stays, so the limit itself is allowed.
  drag(s, 100, 100, 107, 120);
  EXPECT_TRUE(s.regions.empty());
  drag(s, 100, 100, 92, 92);  // drawn up-left: normalized
  ASSERT_EQ(s.regions.size(), 1u);
  EXPECT_EQ(s.regions[0], (IRect{92, 92, 100, 100}));
  EXPECT_TRUE(has_settled_region(s));
  EXPECT_EQ(enter_action(s), OverlayAction::Send);
}

TEST(OverlaySelection, PressOutsideReplacesTheLiveRegionShiftAppends) {
  auto s = fresh();
  drag(s, 10, 10, 100, 100);
  drag(s, 300, 300, 400, 400);
  ASSERT_EQ(s.regions.size(), 1u);
  EXPECT_EQ(s.regions[0], (IRect{300, 300, 400, 400}));
  drag(s, 500, 500, 600, 600, /*shift=*/true);
  ASSERT_EQ(s.regions.size(), 2u);
  EXPECT_EQ(*s.focused, 1u);
}

TEST(OverlaySelection, HeldRegionsAreAPrefixThatPressesDoNotReplace) {
  auto s = fresh();
  seed_held_regions(s, {IRect{0, 0, 50, 50}, IRect{100, 0, 150, 50}});
  drag(s, 300, 300, 400, 400, true);
  drag(s, 500, 300, 600, 400, true);
  ASSERT_EQ(s.regions.size(), 4u);
  drag(s, 700, 700, 800, 800);  // outside all: replaces the fourth
  EXPECT_EQ(s.regions[3], (IRect{700, 700, 800, 800}));
  EXPECT_EQ(s.regions[1], (IRect{100, 0, 150, 50}));

  auto all = fresh();
  // Four regions are the limit, as the seeding test further down shows by dropping a fifth. With
  // no live region to replace and no room to append, plain and shifted presses both return None.
  seed_held_regions(all, {IRect{0, 0, 50, 50}, IRect{60, 0, 110, 50}, IRect{120, 0, 170, 50}, IRect{180, 0, 230, 50}});
  for (bool shift : {false, true}) {
    drag_selection_to(all, 900, 900);
    EXPECT_EQ(press_on_selection(all, shift), OverlayAction::None);
    EXPECT_EQ(all.regions.size(), 4u);
  }
  // Handles of a held region are never grabbed, but pressing inside moves it.
  drag_selection_to(all, 60, 0);
  EXPECT_FALSE(all.hovered_handle);
  drag_selection_to(all, 80, 20);
  press_on_selection(all, false);
  EXPECT_EQ(all.drag.kind, DragKind::Moving);
  drag_selection_to(all, 90, 30);
  end_selection_drag(all);
  EXPECT_EQ(all.regions[1], (IRect{70, 10, 120, 60}));
}

TEST(OverlaySelection, HandleReachAndTiesGoToTheEarlierHandle) {
  auto s = fresh();
  drag(s, 100, 100, 300, 200);
  EXPECT_EQ(hit_test_handles(s, 0, 89, 100), Handle::TopLeft);  // 11 away
  EXPECT_FALSE(hit_test_handles(s, 0, 88, 100));                 // 12 away
  // A 10 x 10 region: the nearest handle wins; ties go to the earlier one.
  auto tiny = fresh();
  drag(tiny, 100, 100, 110, 110);
  EXPECT_EQ(hit_test_handles(tiny, 0, 102, 100), Handle::TopLeft);
  EXPECT_EQ(hit_test_handles(tiny, 0, 104, 100), Handle::Top);
  // These ties exist only when distance is the larger of the two axis offsets: (103, 103) is (3,
  // 3) from TopLeft and (2, 3) from Top, 3 either way. A straight-line distance would pick Top.
  EXPECT_EQ(hit_test_handles(tiny, 0, 103, 103), Handle::TopLeft);  // tie with Top and Left
  EXPECT_EQ(hit_test_handles(tiny, 0, 107, 103), Handle::Top);      // tie with TopRight and Right
  auto scaled = make_selection(3840, 2160, 2.0, 1.0f);
  drag(scaled, 100, 100, 300, 200);
  EXPECT_EQ(hit_test_handles(scaled, 0, 78, 100), Handle::TopLeft);  // reach 22 at scale 2
}

TEST(OverlaySelection, ResizingPastTheOppositeEdgeFlipsTheHandle) {
  auto s = fresh();
  drag(s, 100, 100, 300, 200);
  drag_selection_to(s, 100, 150);
  ASSERT_EQ(press_on_selection(s, false), OverlayAction::Redraw);
  ASSERT_EQ(s.drag.kind, DragKind::Resizing);
  EXPECT_EQ(s.drag.handle, Handle::Left);
  // The right edge at 300 is the one held fixed; once the pointer passes it, 300 becomes x0, the
  // pointer x1, and the drag goes on as Right.
  drag_selection_to(s, 350, 150);
  EXPECT_EQ(s.drag.handle, Handle::Right);
  EXPECT_EQ(s.regions[0], (IRect{300, 100, 350, 200}));
  drag_selection_to(s, 2500, 150);  // clamped to the window
  EXPECT_EQ(s.regions[0].x1, 1920);
  end_selection_drag(s);

  auto c = fresh();
  drag(c, 100, 100, 300, 200);
  drag_selection_to(c, 100, 100);
  press_on_selection(c, false);
  drag_selection_to(c, 400, 300);  // TopLeft dragged past both edges
  EXPECT_EQ(c.drag.handle, Handle::BottomRight);
  EXPECT_EQ(c.regions[0], (IRect{300, 200, 400, 300}));
}

TEST(OverlaySelection, MovingStopsFlushWithTheWindowEdge) {
  auto s = fresh(800, 600);
  drag(s, 100, 100, 200, 150);
  drag_selection_to(s, 150, 120);
  press_on_selection(s, false);
  ASSERT_EQ(s.drag.kind, DragKind::Moving);
  // Overshoot is cut on each axis separately and the 100 by 50 size is kept: x0 ends at 800 - 100
  // = 700, y0 at 0.
  drag_selection_to(s, 5000, -300);
  EXPECT_EQ(s.regions[0], (IRect{700, 0, 800, 50}));
  drag_selection_to(s, -10, 5000);
  EXPECT_EQ(s.regions[0], (IRect{0, 550, 100, 600}));
}

TEST(OverlaySelection, SpaceMovesTheRegionBeingDrawn) {
  auto s = fresh(800, 600);
  drag_selection_to(s, 100, 100);
  press_on_selection(s, false);
  drag_selection_to(s, 200, 150);
  s.space_anchor = s.pointer;
  drag_selection_to(s, 250, 170);
  EXPECT_EQ(s.regions[0], (IRect{150, 120, 250, 170}));
  s.space_anchor.reset();
  drag_selection_to(s, 300, 200);  // drawing continues from the moved anchor
  EXPECT_EQ(s.regions[0], (IRect{150, 120, 300, 200}));
}

TEST(OverlaySelection, CloseChipsNeedTwoRegionsOrAHeldOne) {
  auto s = fresh();
  drag(s, 100, 100, 300, 300);
  EXPECT_FALSE(region_chips(s, 0));
  drag(s, 400, 100, 420, 120, true);  // too small for chips
  EXPECT_TRUE(region_chips(s, 0));
  EXPECT_FALSE(region_chips(s, 1));
  // Close chip of region 0: x in [276, 296), y in [104, 124).
  EXPECT_EQ(layout_region_chips(s, 276, 104), 0u);
  EXPECT_FALSE(layout_region_chips(s, 296, 104));
  drag_selection_to(s, 280, 110);
  // The close chip acts on the press, with no end call. The region at index 1 slides down to 0 and
  // takes the focus.
  EXPECT_EQ(press_on_selection(s, false), OverlayAction::Redraw);
  ASSERT_EQ(s.regions.size(), 1u);
  EXPECT_EQ(*s.focused, 0u);
  EXPECT_EQ(s.drag.kind, DragKind::Settled);

  auto h = fresh();
  seed_held_regions(h, {IRect{100, 100, 300, 300}});
  EXPECT_TRUE(region_chips(h, 0));
  drag_selection_to(h, 280, 110);
  // Closing a held region has to shrink held and held_slots together with regions, or the held
  // prefix would no longer match the list.
  press_on_selection(h, false);
  EXPECT_TRUE(h.regions.empty());
  EXPECT_EQ(h.held, 0u);
  EXPECT_TRUE(h.held_slots.empty());
  EXPECT_EQ(h.drag.kind, DragKind::Idle);
}

TEST(OverlaySelection, SeedingMovesHeldRectanglesOntoTheWindowWhole) {
  auto s = fresh(1920, 1080);
  // The first is 180 past the right edge and shifts left whole; the second shifts by (30, 5). The
  // third is wider than the window, so its left edge is pinned at 0. The fifth is over the limit
  // and dropped.
  seed_held_regions(s, {IRect{1900, 10, 2100, 110}, IRect{-30, -5, 70, 95}, IRect{-10, 0, 3000, 50},
                        IRect{0, 0, 10, 10}, IRect{0, 0, 20, 20}});
  ASSERT_EQ(s.regions.size(), 4u);
  EXPECT_EQ(s.regions[0], (IRect{1720, 10, 1920, 110}));
  EXPECT_EQ(s.regions[1], (IRect{0, 0, 100, 100}));
  EXPECT_EQ(s.regions[2].x0, 0);
  EXPECT_EQ(s.held, 4u);
  EXPECT_EQ(s.held_slots, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(*s.focused, 3u);
  EXPECT_EQ(s.drag.kind, DragKind::Settled);
}

TEST(OverlaySelection, NudgesAndResizesKeepRegionsOnTheWindow) {
  auto s = fresh(800, 600);
  drag(s, 700, 100, 795, 200);
  // Only 5 of the 10 pixels fit (795 to 800). The move still counts, while the second nudge,
  // already flush, reports false.
  EXPECT_TRUE(nudge_focused(s, 10, 0));
  EXPECT_EQ(s.regions[0], (IRect{705, 100, 800, 200}));
  EXPECT_FALSE(nudge_focused(s, 10, 0));
  // Seeding replaces what was there, so the held region is index 0 and the drag below lands at
  // index 1.
  seed_held_regions(s, {IRect{700, 500, 800, 600}});
  drag(s, 10, 10, 790, 590, true);
  fit_selection_to_bounds(s, 400, 300);
  EXPECT_EQ(s.regions[0], (IRect{300, 200, 400, 300}));  // held: shifted whole
  EXPECT_EQ(s.regions[1], (IRect{10, 10, 400, 300}));    // live: clamped
}

}  // namespace
}  // namespace borvix::capture
