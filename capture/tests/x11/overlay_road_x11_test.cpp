// The whole road on the session's X server: the hotkey freezes the screen
// under the real overlay (GL renderer, grabs, xkbcommon keys), a drag draws a
// region, a typed question goes into the prompt, and Enter sends.
#include <gtest/gtest.h>

#include "capture_thread_link.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;
using namespace std::chrono_literals;

namespace {

TEST(OverlayRoadX11, HotkeyDragQuestionAndEnterSendTheRegion) {
  setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "1", 1);
  ASSERT_EQ(run("setxkbmap us"), 0);
  PatternWindow pattern(300, 200, 240, 180);
  MapWatcher watcher;
  CaptureThreadLink link;
  ASSERT_NO_FATAL_FAILURE(start_capture_thread("ctrl+shift+space", link));
  auto& outcome_rx = link.outcomes;

  ASSERT_EQ(run("xdotool key ctrl+shift+space"), 0);
  auto shown = watcher.wait(MapNotify, 10s);
  ASSERT_TRUE(shown) << "the overlay never appeared";

  ASSERT_EQ(run("xdotool mousemove 310 210 mousedown 1 mousemove 380 260 mousemove 450 320 mouseup 1"), 0);
  ASSERT_EQ(run("xdotool type --delay 30 'why blue?'"), 0);
  ASSERT_EQ(run("xdotool key BackSpace key BackSpace key BackSpace key BackSpace key BackSpace type --delay 30 'red?'"), 0);
  ASSERT_EQ(run("xdotool key Return"), 0);

  auto sent = outcome_rx.recv_for(10s);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(std::holds_alternative<out::Submitted>(*sent))
      << (std::holds_alternative<out::OverlayFailed>(*sent) ? std::get<out::OverlayFailed>(*sent).text : "");
  const auto& s = *std::get<out::Submitted>(*sent).submission;
  EXPECT_EQ(s.question, "why red?");
  EXPECT_EQ(s.rect, (ScreenRect{310, 210, 140, 110}));
  EXPECT_EQ(s.picture.width, 140u);
  EXPECT_EQ(s.picture.height, 110u);
  EXPECT_EQ(s.tier, Tier::Fast);
  EXPECT_TRUE(watcher.wait(UnmapNotify, 5s)) << "the overlay stayed on screen";

  // A second freeze; Escape dismisses it.
  ASSERT_EQ(run("xdotool key ctrl+shift+space"), 0);
  ASSERT_TRUE(watcher.wait(MapNotify, 10s));
  ASSERT_EQ(run("xdotool key Escape"), 0);
  EXPECT_TRUE(watcher.wait(UnmapNotify, 5s)) << "Escape left the overlay on screen";
  // Hiding after the send also lost the focus, which may have sent a Dismissed of its own.
  auto dismissed = outcome_rx.recv_for(10s);
  ASSERT_TRUE(dismissed);
  EXPECT_TRUE(std::holds_alternative<out::Dismissed>(*dismissed)) << dismissed->index();

  // Keys pressed before the overlay is up reach it: an Escape typed while the
  // capture still waits for the panel to leave closes the overlay it brings.
  unsetenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE");
  ASSERT_EQ(run("xdotool key ctrl+shift+space key Escape"), 0);
  bool asked_to_hide = false;
  while (!asked_to_hide) {
    auto next = outcome_rx.recv_for(10s);
    ASSERT_TRUE(next) << "the capture never asked for the panel to hide";
    asked_to_hide = std::holds_alternative<out::HidePanel>(*next);
  }
  ASSERT_TRUE(watcher.wait(MapNotify, 10s)) << "the overlay never appeared";
  EXPECT_TRUE(watcher.wait(UnmapNotify, 5s)) << "the Escape pressed before the overlay came up was lost";
  auto quick = outcome_rx.recv_for(10s);
  ASSERT_TRUE(quick);
  EXPECT_TRUE(std::holds_alternative<out::Dismissed>(*quick)) << quick->index();
}

// Two monitors side by side, removed again however the test ends.
struct TwoMonitors {
  TwoMonitors() {
    ok = run("xrandr --setmonitor BVXA 960/254x1080/286+0+0 screen >/dev/null") == 0 &&
         run("xrandr --setmonitor '*BVXB' 960/254x1080/286+960+0 none >/dev/null") == 0;
  }
  ~TwoMonitors() { run("xrandr --delmonitor BVXA; xrandr --delmonitor BVXB"); }
  bool ok = false;
};

TEST(OverlayRoadX11, AClickOnTheOtherMonitorDismissesTheOverlay) {
  setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "1", 1);
  ASSERT_EQ(run("setxkbmap us"), 0);
  TwoMonitors monitors;
  ASSERT_TRUE(monitors.ok);
  MapWatcher watcher;
  // A hotkey of its own, free of any capture thread an earlier test left running.
  CaptureThreadLink link;
  ASSERT_NO_FATAL_FAILURE(start_capture_thread("ctrl+alt+q", link));

  // The left monitor freezes under its own window; a region and a question go in.
  ASSERT_EQ(run("xdotool mousemove 200 200 key ctrl+alt+q"), 0);
  auto shown = watcher.wait(MapNotify, 10s);
  ASSERT_TRUE(shown) << "the overlay never appeared";
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(watcher.dpy, *shown, &a));
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.width, 960);
  ASSERT_EQ(run("xdotool mousemove 300 300 mousedown 1 mousemove 400 380 mousemove 500 450 mouseup 1"), 0);
  ASSERT_EQ(run("xdotool type --delay 30 'what is this?'"), 0);

  // A click on the right monitor goes elsewhere: the overlay lets go, as on losing the focus.
  ASSERT_EQ(run("xdotool mousemove 1400 500 click 1"), 0);
  EXPECT_TRUE(watcher.wait(UnmapNotify, 5s)) << "the overlay stayed up after a click on the other monitor";
  auto dismissed = link.outcomes.recv_for(10s);
  ASSERT_TRUE(dismissed);
  EXPECT_TRUE(std::holds_alternative<out::Dismissed>(*dismissed)) << dismissed->index();
  unsetenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE");
}

}  // namespace
