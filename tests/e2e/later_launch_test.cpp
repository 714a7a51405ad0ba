// Later launches that arrive together while the program runs: each shows the
// main window, which comes up once, at its own size and place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app_session.hpp"

namespace borvix::e2e {
namespace {

// The screen's size, from the X server.
Geometry screen() {
  Geometry g;
  const std::string out = sh("xwininfo -root 2>/dev/null");
  const auto w = out.find("Width:");
  const auto h = out.find("Height:");
  if (w != std::string::npos) std::sscanf(out.c_str() + w, "Width: %d", &g.width);
  if (h != std::string::npos) std::sscanf(out.c_str() + h, "Height: %d", &g.height);
  return g;
}

// The main window's own place on a screen of `root` at `scale`: half the
// screen's logical size, but at least 640 x 420, centred.
Geometry own_place(const Geometry& root, int scale) {
  const int width = std::max(root.width / scale / 2, 640) * scale;
  const int height = std::max(root.height / scale / 2, 420) * scale;
  return {(root.width - width) / 2, (root.height - height) / 2, width, height};
}

// Three rounds of three later launches at once, each round hidden again after.
void three_at_once_three_times(AppSession& s, const Geometry& own) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(s.launch_again_at_once(3)) << s.log();
    ASSERT_TRUE(eventually([&] { return s.main_window_visible(); }, 10s)) << s.log();
    // The page answers through the main loop, after every showing was handled there.
    ASSERT_TRUE(eventually([&] { return s.main_window().is_object(); }, 10s, 100ms)) << s.log();
    std::optional<Geometry> at;
    const bool settled = eventually(
        [&] {
          at = s.main_window_geometry();
          return at && at->width == own.width && at->height == own.height && at->x == own.x && at->y == own.y;
        },
        5s, 50ms);
    EXPECT_TRUE(settled) << "the main window is at " << (at ? at->x : -1) << "," << (at ? at->y : -1) << " "
                         << (at ? at->width : -1) << "x" << (at ? at->height : -1) << ", not at " << own.x << ","
                         << own.y << " " << own.width << "x" << own.height;
    EXPECT_FALSE(s.main_window_maximized());
    s.screenshot("later-launches-" + std::to_string(own.width) + "-" + std::to_string(round) + ".png");
    ASSERT_TRUE(s.hide_main_window());
  }
}

TEST(LaterLaunches, ThreeAtOnceShowTheMainWindowAtItsOwnSize) {
  AppSession s;
  ASSERT_TRUE(s.start_service());
  ASSERT_TRUE(s.start_app()) << s.log();
  const Geometry root = screen();
  ASSERT_GT(root.width, 0);
  three_at_once_three_times(s, own_place(root, 1));
}

// At twice the scale the window's first size no longer fits on the screen;
// the size it is given does.
TEST(LaterLaunches, AtTwiceTheScaleTheMainWindowStaysOnTheScreen) {
  AppSession s;
  s.set_environment("GDK_SCALE", "2");
  ASSERT_TRUE(s.start_service());
  ASSERT_TRUE(s.start_app()) << s.log();
  const Geometry root = screen();
  ASSERT_GT(root.width, 0);
  three_at_once_three_times(s, own_place(root, 2));
}

}  // namespace
}  // namespace borvix::e2e
