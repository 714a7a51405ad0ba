// Parking, floating and the taskbar entry, capture exclusion, dismissal and
// failures shown in the panel.
#include "app/panel/panel_parking.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/core/pending_archives.hpp"
#include "app/panel/show_panel.hpp"
#include "panel_test_support.hpp"

namespace borvix::app {
namespace {

// Adds one helper to the shared fixture: tests compare journal lines as whole strings, so a call
// with other arguments is not counted.
class PanelParking : public testing::PanelTest {
 protected:
  std::size_t count(const std::string& line) const {
    auto j = shell.journal();
    return static_cast<std::size_t>(std::count(j.begin(), j.end(), line));
  }
};

// The second park must return before it emits or minimises, so the pages hear of one change only.
TEST_F(PanelParking, MinimisingTwiceParksOnce) {
  park_panel(shell, *panel);
  park_panel(shell, *panel);
  auto parked = shell.emitted_named("borvix://parked");
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].payload, true);
  EXPECT_EQ(count("panel.minimize"), 1u);
  EXPECT_TRUE(PANEL_PARKED.load());
}

// Both journals are compared whole, so the order is pinned: the taskbar entry appears before the
// window is minimised, and goes only after it is restored.
TEST_F(PanelParking, ParkingGivesATaskbarEntryAndUnparkingTakesItAway) {
  park_panel(shell, *panel);
  EXPECT_EQ(shell.journal(),
            (std::vector<std::string>{"emit * borvix://parked", "panel.set_skip_taskbar(false)", "panel.minimize"}));
  EXPECT_TRUE(PANEL_HAS_TASKBAR_ENTRY.load());
  // Emptied so that the next comparison sees the calls of unpark_panel alone.
  shell.clear_journal();
  unpark_panel(shell, *panel);
  EXPECT_EQ(shell.journal(),
            (std::vector<std::string>{"panel.unminimize", "panel.set_skip_taskbar(true)", "emit * borvix://parked"}));
  EXPECT_EQ(shell.emitted_named("borvix://parked").back().payload, false);
  EXPECT_FALSE(PANEL_HAS_TASKBAR_ENTRY.load());
  shell.clear_journal();
  unpark_panel(shell, *panel);  // not parked: nothing
  EXPECT_TRUE(shell.journal().empty());
}

// The switch changes PANEL_FLOATS at once, but a hidden panel gets no taskbar entry until
// show_panel runs.
TEST_F(PanelParking, FloatingOffWhileHiddenWaitsForTheNextShow) {
  panel->visible = false;
  EXPECT_FALSE(set_always_on_top(shell, false));
  EXPECT_FALSE(PANEL_FLOATS.load());
  EXPECT_FALSE(PANEL_HAS_TASKBAR_ENTRY.load());
  EXPECT_EQ(count("panel.set_skip_taskbar(false)"), 0u);
  show_panel(shell, *panel, ScreenRect{100, 100, 200, 100});
  EXPECT_TRUE(PANEL_HAS_TASKBAR_ENTRY.load());
  // The count was 0 before the show, so this single call came from show_panel.
  EXPECT_EQ(count("panel.set_skip_taskbar(false)"), 1u);
  EXPECT_FALSE(panel->always_on_top);
}

TEST_F(PanelParking, AlwaysOnTopSavesTheSwitchAndAnswersTheValueInForce) {
  EXPECT_FALSE(set_always_on_top(shell, false));
  std::ifstream in(root_ / "config" / "com.tellarbow.borvix" / "always-on-top");
  // Reads the file raw, so even a trailing newline would fail the comparison; a file that was
  // never written reads as empty and fails too.
  std::string stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(stored, "off");
  EXPECT_TRUE(set_always_on_top(shell, true));
  EXPECT_TRUE(panel->always_on_top);
  EXPECT_TRUE(PANEL_FLOATS.load());
}

// The return value and the window can differ: the call answers true from storage while the panel
// stops floating as asked.
TEST_F(PanelParking, FailedSaveAnswersTheStoredValueButThePanelFollowsTheRequest) {
  // The configuration folder cannot be made under a plain file.
  std::ofstream(root_ / "blocker") << "x";
  ::setenv("XDG_CONFIG_HOME", (root_ / "blocker").c_str(), 1);
  EXPECT_TRUE(set_always_on_top(shell, false));  // nothing stored: a missing switch reads as on
  EXPECT_FALSE(PANEL_FLOATS.load());
  EXPECT_FALSE(panel->always_on_top);
  auto lines = logged();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "could not save the panel setting: no config directory to save the panel setting in");
}

TEST_F(PanelParking, RefusedFloatingChangeIsLogged) {
  panel->refuse_requests = true;
  (void)set_always_on_top(shell, true);
  auto lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  // rfind from position 0 yields 0 only when the line starts with this text; the reason after the
  // colon is left open.
  EXPECT_EQ(lines[0].rfind("could not change whether the panel floats: ", 0), 0u);
}

TEST_F(PanelParking, CaptureExclusionIsReportedAsFailedOnX11) {
  set_panel_capture_exclusion(*panel, true);
  // The flag records what the window accepted, not what was requested, so it stays false after the
  // failure.
  EXPECT_FALSE(PANEL_EXCLUDED.load());
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].rfind("could not change the panel's capture exclusion: ", 0), 0u);
  set_panel_capture_exclusion(*panel, false);  // what X11 always does: nothing to report
  // Still the one line from the first call: switching exclusion off added none.
  EXPECT_EQ(logged().size(), 1u);
  EXPECT_FALSE(PANEL_EXCLUDED.load());
}

TEST_F(PanelParking, DismissHidesTellsThePagesClosesTheConversationAndKeepsParked) {
  AskInput capture;
  capture.picture = "png";
  (void)open_live_conversation(capture, std::nullopt);
  // Set directly rather than through park_panel, so the window is not minimised and dismissing has
  // only the flag to preserve.
  PANEL_PARKED = true;
  dismiss_panel(shell, *panel);
  EXPECT_FALSE(panel->visible);
  auto dismissed = shell.emitted_named("borvix://dismissed");
  ASSERT_EQ(dismissed.size(), 1u);
  EXPECT_TRUE(dismissed[0].payload.is_null());
  // No target means the event goes to every window, not just the panel.
  EXPECT_FALSE(dismissed[0].target.has_value());
  EXPECT_FALSE(copy_live_conversation().has_value());
  // The closed conversation is archived in the background; let that finish before the shell goes.
  EXPECT_TRUE(pending_archive_writes().wait_until_idle(std::chrono::milliseconds(5000)));
  EXPECT_TRUE(PANEL_PARKED.load());
  // The next placement unparks.
  show_panel(shell, *panel, ScreenRect{100, 100, 200, 100});
  EXPECT_FALSE(PANEL_PARKED.load());
}

}  // namespace
}  // namespace borvix::app
