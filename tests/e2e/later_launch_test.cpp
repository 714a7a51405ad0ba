// Later launches that arrive together while the program runs: each shows the
// main window, which comes up once, at its own size and place.
#include <gtest/gtest.h>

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

TEST(LaterLaunches, ThreeAtOnceShowTheMainWindowAtItsOwnSize) {
  AppSession s;
  ASSERT_TRUE(s.start_service());
  ASSERT_TRUE(s.start_app()) << s.log();
  const Geometry root = screen();
  ASSERT_GT(root.width, 0);
  // The main window is half the screen, centred on it (the screen is 1x scale).
  const Geometry own{(root.width - root.width / 2) / 2, (root.height - root.height / 2) / 2, root.width / 2,
                     root.height / 2};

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
                         << (at ? at->width : -1) << "x" << (at ? at->height : -1);
    EXPECT_FALSE(s.main_window_maximized());
    s.screenshot("later-launches-" + std::to_string(round) + ".png");
    ASSERT_TRUE(s.hide_main_window());
  }
}

}  // namespace
}  // namespace borvix::e2e
