// The height negotiation: floor, ceiling, widening, the glide and its
// staleness, parking, and the windows' sizes for a UI scale.
#include "app/panel/panel_sizing.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/panel/panel_geometry.hpp"
#include "app/panel/panel_parking.hpp"
#include "panel_test_support.hpp"

namespace borvix::app {
namespace {

class PanelSizing : public testing::PanelTest {};

// At z = 1.1 (UI scale 100) on a 1920x1080 monitor: floor 200 logical px,
// ceiling 617.14, default width 506, wide width 640 (the width ceiling).
TEST_F(PanelSizing, ShortRequestGetsTheFloorAndThePageIsToldIt) {
  set_panel_height(shell, *panel, 50, true);
  ASSERT_EQ(heights_told().size(), 1u);
  EXPECT_NEAR(heights_told()[0], 200 / 1.1, 1e-9);
  EXPECT_EQ(panel->size, (shell::PhysicalSize{506, 200}));
}

TEST_F(PanelSizing, TallRequestClampsToTheCeilingAndWidensWithinTheRoom) {
  panel->position = shell::PhysicalPosition{1400, 100};  // 520 px of room to the right
  set_panel_height(shell, *panel, 1000, false);
  EXPECT_NEAR(heights_told().at(0), 1080 * 4.0 / 7.0 / 1.1, 1e-9);
  auto g = glide();
  ASSERT_TRUE(g.start.has_value());
  EXPECT_EQ(g.from_width, 506u);
  EXPECT_EQ(g.from_height, 220u);
  EXPECT_EQ(g.to_width, 520u);  // 640 wanted, 520 of room
  EXPECT_EQ(g.to_height, 617u);
  EXPECT_EQ(glide_threads, 1);

  // Run it out; a later shorter answer keeps the wider panel.
  apply_glide_step(*tick_at(140));
  EXPECT_EQ(panel->size, (shell::PhysicalSize{520, 617}));
  set_panel_height(shell, *panel, 300, false);
  EXPECT_EQ(glide().to_width, 520u);
  EXPECT_EQ(glide().to_height, 330u);
}

TEST_F(PanelSizing, WideningLeftOfTheSelectionGrowsLeftward) {
  PANEL_LEFT_OF_SELECTION = true;
  panel->position = shell::PhysicalPosition{100, 100};  // right edge 606: 606 px of room to the left
  set_panel_height(shell, *panel, 1000, false);
  EXPECT_EQ(glide().to_width, 606u);
  apply_glide_step(*tick_at(200));
  // The right edge stays where it was.
  EXPECT_EQ(panel->position->x + static_cast<std::int32_t>(panel->size->width), 606);
}

TEST_F(PanelSizing, UnchangedSizeStartsNoGlide) {
  set_panel_height(shell, *panel, 200, false);
  EXPECT_FALSE(glide().start.has_value());
  EXPECT_EQ(glide_threads, 0);
  EXPECT_EQ(heights_told().size(), 1u);  // told even when nothing changes
}

TEST_F(PanelSizing, TwoRequestsMakeOneGlideRetargetedFromWherePanelIs) {
  set_panel_height(shell, *panel, 400, false);
  apply_glide_step(*tick_at(12));
  const auto mid = *panel->size;
  ASSERT_GT(mid.height, 220u);
  set_panel_height(shell, *panel, 500, false);
  auto g = glide();
  EXPECT_EQ(glide_threads, 1);  // the running thread picks the new target up
  EXPECT_EQ(g.from_height, mid.height);
  EXPECT_EQ(g.to_height, 550u);
  // The same target again changes nothing.
  const auto start = g.start;
  set_panel_height(shell, *panel, 500, false);
  EXPECT_EQ(glide().start, start);
}

TEST_F(PanelSizing, GlideEasesAndItsLastStepEndsIt) {
  using std::chrono::milliseconds;
  EXPECT_EQ(glide_between(200, 400, milliseconds(0)), 200u);
  EXPECT_EQ(glide_between(200, 400, milliseconds(70)), 375u);  // 1 - 0.5^3 = 0.875
  EXPECT_EQ(glide_between(400, 200, milliseconds(70)), 225u);
  EXPECT_EQ(glide_between(200, 400, milliseconds(140)), 400u);
  EXPECT_EQ(glide_between(200, 400, milliseconds(-5)), 200u);

  set_panel_height(shell, *panel, 400, false);
  EXPECT_TRUE(tick_at(139).has_value());
  EXPECT_TRUE(glide().start.has_value());
  auto last = tick_at(140);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->height, 440u);
  EXPECT_FALSE(glide().start.has_value());
}

TEST_F(PanelSizing, StepsQueuedBeforeAJumpOrAParkAreDropped) {
  set_panel_height(shell, *panel, 400, false);
  auto before_jump = *tick_at(50);
  set_panel_height(shell, *panel, 200, true);
  shell.clear_journal();
  apply_glide_step(before_jump);
  EXPECT_TRUE(shell.journal().empty());

  set_panel_height(shell, *panel, 400, false);
  auto before_park = *tick_at(50);
  park_panel(shell, *panel);
  EXPECT_FALSE(glide().start.has_value());
  shell.clear_journal();
  apply_glide_step(before_park);
  EXPECT_TRUE(shell.journal().empty());
}

TEST_F(PanelSizing, RequestWhileParkedIsDroppedWhole) {
  PANEL_PARKED = true;
  apply_panel_height(shell, 900);
  EXPECT_TRUE(shell.journal().empty());
  EXPECT_TRUE(heights_told().empty());
  EXPECT_FALSE(glide().start.has_value());
}

TEST_F(PanelSizing, NoThreadMeansTheSizeIsAppliedAtOnce) {
  glide_thread_starts = false;
  set_panel_height(shell, *panel, 400, false);
  EXPECT_EQ(panel->size, (shell::PhysicalSize{506, 440}));
  auto g = glide();
  EXPECT_FALSE(g.running);
  EXPECT_FALSE(g.start.has_value());
}

TEST_F(PanelSizing, ApplyingKeepsThePanelOnItsMonitor) {
  panel->position = shell::PhysicalPosition{100, 900};
  apply_panel_size(*panel, 506, 400, false);
  EXPECT_EQ(panel->position, (shell::PhysicalPosition{100, 680}));
  // A parked panel is not touched.
  PANEL_PARKED = true;
  shell.clear_journal();
  apply_panel_size(*panel, 506, 300, false);
  EXPECT_TRUE(shell.journal().empty());
}

TEST_F(PanelSizing, NoMonitorMeansNoWidthCeilingAndA960Ceiling) {
  panel->monitor.reset();
  set_panel_height(shell, *panel, 5000, true);
  EXPECT_NEAR(heights_told().at(0), 960 / 1.1, 1e-9);
  EXPECT_EQ(panel->size, (shell::PhysicalSize{506, 960}));
}

TEST_F(PanelSizing, UiScaleChangeCancelsTheGlideKeepsHeightResetsWidth) {
  panel->size = shell::PhysicalSize{640, 500};
  set_panel_height(shell, *panel, 100, false);
  auto stale = *tick_at(30);
  const auto generation = glide().generation;
  store_ui_scale_percent(150);
  resize_windows_to_scale(shell, 150);
  EXPECT_FALSE(glide().start.has_value());
  EXPECT_GT(glide().generation, generation);
  EXPECT_NEAR(panel->zoom, 1.65, 1e-12);
  EXPECT_EQ(panel->size, (shell::PhysicalSize{640, 500}));  // 460 x 1.65 = 759, capped at 640
  store_ui_scale_percent(80);
  resize_windows_to_scale(shell, 80);
  EXPECT_EQ(panel->size, (shell::PhysicalSize{405, 500}));  // 460 x 0.88
  shell.clear_journal();
  apply_glide_step(stale);
  EXPECT_TRUE(shell.journal().empty());
}

TEST_F(PanelSizing, WindowsGetTheirSizesForTheScale) {
  resize_windows_to_scale(shell, 100);
  EXPECT_NEAR(welcome->zoom, 1.1, 1e-12);
  EXPECT_NEAR(welcome->logical_size->width, 506, 1e-9);
  EXPECT_NEAR(welcome->logical_size->height, 550, 1e-9);
  EXPECT_EQ(settings->logical_size, (shell::LogicalSize{960, 540}));  // half the primary monitor
  // Capped at the monitor's logical size; without a primary monitor the base is 880x620.
  shell.primary.reset();
  resize_windows_to_scale(shell, 200);
  EXPECT_EQ(settings->logical_size, (shell::LogicalSize{1760, 1080}));
  EXPECT_NEAR(welcome->logical_size->width, 1012, 1e-9);
  EXPECT_NEAR(welcome->logical_size->height, 1080, 1e-9);
  auto j = shell.journal();
  EXPECT_NE(std::find(j.begin(), j.end(), "settings.center"), j.end());
}

TEST_F(PanelSizing, RealGlideThreadEndsAtTheTarget) {
  std::thread thread;
  set_glide_thread_starter([&](shell::AppHandle& app) {
    thread = std::thread([&app] { run_panel_glide(app); });
    return true;
  });
  shell.set_queue_all_posts(true);
  set_panel_height(shell, *panel, 400, false);
  ASSERT_TRUE(thread.joinable());
  thread.join();  // ends on the tick after the last step
  EXPECT_FALSE(glide().running);
  const auto steps = shell.run_pending();
  EXPECT_GE(steps, 2u);
  EXPECT_EQ(panel->size, (shell::PhysicalSize{506, 440}));
}

}  // namespace
}  // namespace borvix::app
