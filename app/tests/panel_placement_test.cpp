// Where the panel goes beside a selection, and what show_panel asks of the window.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "app/core/core_hooks.hpp"
#include "app/core/main_thread_closures.hpp"
#include "app/panel/panel_commands.hpp"
#include "app/panel/panel_geometry.hpp"
#include "app/panel/panel_sizing.hpp"
#include "app/panel/show_panel.hpp"
#include "panel_test_support.hpp"

namespace borvix::app {
namespace {

using testing::monitor_at;

struct PlaceCase {
  const char* name;
  ScreenRect selection;
  std::optional<shell::MonitorInfo> monitor;
  shell::PhysicalPosition expected;
  bool left_of_selection;
};

// Panel 506x220; its tallest height on a 1080-high monitor is 617.
TEST(PanelPlacement, BesideTheSelection) {
  const auto screen = monitor_at(0, 0, 1920, 1080);
  const auto second = monitor_at(1920, 0, 1920, 1080);
  const std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
  const PlaceCase cases[] = {
      {"right, 12 px away", {100, 100, 200, 100}, screen, {312, 100}, false},
      {"right, top kept on the monitor", {100, 1000, 200, 50}, screen, {312, 860}, false},
      {"left near the right edge", {1500, 100, 300, 100}, screen, {982, 100}, true},
      {"left on a second monitor", {3500, 100, 300, 100}, second, {2982, 100}, true},
      {"below, top not clamped", {300, 100, 1400, 200}, screen, {300, 312}, false},
      {"not below unless the tallest panel fits", {300, 450, 1400, 50}, screen, {0, 450}, true},
      {"equal room: flush right", {400, 500, 1120, 300}, screen, {1414, 500}, false},
      {"more room left: flush left", {450, 500, 1200, 300}, screen, {0, 500}, true},
      {"no monitor: right at the top, unclamped", {2000, -50, 100, 100}, std::nullopt, {2112, -50}, false},
      {"no monitor: sums saturate", {max32 - 10, 0, 100, 100}, std::nullopt, {max32, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = place_beside(c.selection, c.monitor, {506, 220}, 617);
    EXPECT_EQ(placed.position, c.expected);
    EXPECT_EQ(placed.left_of_selection, c.left_of_selection);
  }
}

TEST(PanelPlacement, BoundsOfAMonitor) {
  auto b = panel_bounds(monitor_at(0, 0, 1920, 1080));
  EXPECT_DOUBLE_EQ(b.width, 640);
  EXPECT_DOUBLE_EQ(b.height, 1080 * 4.0 / 7.0);
  // A small, dense monitor: both floors bite, sizes counted in logical pixels.
  b = panel_bounds(monitor_at(0, 0, 600, 300, 2.0));
  EXPECT_DOUBLE_EQ(b.width, 320);
  EXPECT_DOUBLE_EQ(b.height, 200);
  b = panel_bounds(std::nullopt);
  EXPECT_TRUE(std::isinf(b.width));
  EXPECT_DOUBLE_EQ(b.height, 960);
}

TEST(PanelPlacement, CentreFindsTheFirstHoldingMonitorEdgesHalfOpen) {
  const std::vector<shell::MonitorInfo> list = {monitor_at(1920, 0, 1920, 1080), monitor_at(0, 0, 1920, 1080)};
  EXPECT_EQ(monitor_holding_centre(list, {1910, 0, 20, 20})->position.x, 1920);  // centre x 1920: the right one
  EXPECT_EQ(monitor_holding_centre(list, {1900, 0, 20, 20})->position.x, 0);     // centre x 1910
  EXPECT_FALSE(monitor_holding_centre(list, {0, 1075, 20, 10}).has_value());     // centre y 1080: below both
}

TEST(PanelPlacement, NearestSizeRoundsHalvesAwayAndClamps) {
  EXPECT_EQ(nearest_size(2.5), 3u);
  EXPECT_EQ(nearest_size(2.4999), 2u);
  EXPECT_EQ(nearest_size(-3), 0u);
  EXPECT_EQ(nearest_size(1e12), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(nearest_size(std::numeric_limits<double>::quiet_NaN()), 0u);
}

class ShowPanel : public testing::PanelTest {};

TEST_F(ShowPanel, EmptySelectionCentresResetsAndClearsLeftFlag) {
  PANEL_LEFT_OF_SELECTION = true;
  panel->size = shell::PhysicalSize{640, 617};
  panel->visible = false;
  show_panel(shell, *panel, ScreenRect{});
  EXPECT_FALSE(PANEL_LEFT_OF_SELECTION.load());
  // Reset at once to the default size, then centred, shown and focused.
  EXPECT_EQ(shell.journal(),
            (std::vector<std::string>{"emit * borvix://panel-height", "panel.set_physical_size(506,220)",
                                      "panel.center", "panel.show", "panel.focus"}));
  ASSERT_EQ(heights_told().size(), 1u);
  EXPECT_NEAR(heights_told()[0], 200, 1e-9);
  // Centred by the size it was just given, not the size it had when hidden.
  EXPECT_EQ(panel->position, (shell::PhysicalPosition{707, 430}));
  EXPECT_EQ(panel->size, (shell::PhysicalSize{506, 220}));
}

// A hidden window's new size reaches the screen only when it is shown, so each
// capture must place the panel by the size it has just asked for, never by
// the size the last answer (or the user) left it at.
TEST_F(ShowPanel, EveryCapturePlacesThePanelByTheSizeItAskedFor) {
  struct Capture {
    const char* name;
    shell::PhysicalSize left_at;  // the panel's size when it was dismissed
    ScreenRect selection;
    shell::PhysicalPosition expected;
  };
  const Capture captures[] = {
      {"after a tall answer, low on the screen", {506, 617}, {300, 800, 400, 100}, {712, 800}},
      {"after a widened panel, near the right edge", {700, 600}, {1250, 100, 150, 100}, {1412, 100}},
      {"after a large panel, centred", {800, 700}, {}, {707, 430}},
  };
  for (const auto& c : captures) {
    SCOPED_TRACE(c.name);
    panel->size = c.left_at;
    panel->visible = false;
    show_panel(shell, *panel, c.selection);
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(panel->position, c.expected);
    EXPECT_EQ(panel->size, (shell::PhysicalSize{506, 220}));
  }
}

TEST_F(ShowPanel, MovesToTheSelectionsMonitorFirstThenPlacesLeftOfIt) {
  const auto second = monitor_at(1920, 0, 1920, 1080, 1.0);
  shell.monitor_list.push_back(second);
  show_panel(shell, *panel, ScreenRect{3500, 100, 300, 100});
  auto j = shell.journal();
  ASSERT_GE(j.size(), 2u);
  EXPECT_EQ(j[0], "panel.set_position(1920,0)");  // onto the target monitor (the fake keeps its monitor)
  EXPECT_EQ(j.back(), "panel.focus");
  EXPECT_EQ(panel->position, (shell::PhysicalPosition{2982, 100}));
  EXPECT_TRUE(PANEL_LEFT_OF_SELECTION.load());
  EXPECT_TRUE(panel->visible);
}

TEST_F(ShowPanel, LeftOfSelectionKeepsTheRightEdgeAsTheWidthChanges) {
  show_panel(shell, *panel, ScreenRect{1500, 100, 300, 100});
  ASSERT_TRUE(PANEL_LEFT_OF_SELECTION.load());
  ASSERT_EQ(panel->position, (shell::PhysicalPosition{982, 100}));
  const std::int32_t right = 982 + 506;
  apply_panel_size(*panel, 640, 400, PANEL_LEFT_OF_SELECTION.load());
  EXPECT_EQ(panel->position->x + 640, right);
  apply_panel_size(*panel, 506, 400, PANEL_LEFT_OF_SELECTION.load());
  EXPECT_EQ(panel->position->x + 506, right);
}

TEST_F(ShowPanel, UnparksFirstSoTheParkedEventPrecedesTheHeight) {
  PANEL_PARKED = true;
  panel->minimized = true;
  show_panel(shell, *panel, ScreenRect{100, 100, 200, 100});
  auto events = shell.emitted();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].event, "borvix://parked");
  EXPECT_EQ(events[0].payload, false);
  EXPECT_EQ(events[1].event, "borvix://panel-height");
  EXPECT_FALSE(PANEL_PARKED.load());
  EXPECT_FALSE(panel->minimized);
}

// The events thread announces a capture and the ask streams at once, both off
// the main thread: the parked panel's own events and its reset height must
// reach the page before "borvix://capturing", and that before the answer.
TEST_F(ShowPanel, AnnouncedFromAnotherThreadThePanelsOwnEventsComeFirst) {
  CoreHooks hooks;
  install_panel_hooks(hooks);
  set_core_hooks(hooks);
  PANEL_PARKED = true;
  panel->minimized = true;
  std::thread events_thread([&] {
    (void)post_announce_capturing(shell, {{"kib", 1}}, {300, 300, 400, 200});
    (void)shell.emit_to("panel", "borvix://delta", {{"text", "a"}});
  });
  events_thread.join();
  shell.run_pending();
  set_core_hooks({});
  std::vector<std::string> names;
  for (const auto& e : shell.emitted()) names.push_back(e.event);
  EXPECT_EQ(names, (std::vector<std::string>{"borvix://parked", "borvix://panel-height", "borvix://capturing",
                                             "borvix://delta"}));
}

}  // namespace
}  // namespace borvix::app
