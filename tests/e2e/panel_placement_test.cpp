// Capture after capture, the panel goes where its reset size belongs, however
// the last answer or the user left it: low on the screen after a tall answer,
// on the right of a selection near the right edge after the user widened it,
// and centred when a failure brings it back after it was made large.
#include <gtest/gtest.h>

#include <cstdio>

#include "app_session.hpp"

namespace borvix::e2e {
namespace {

// The service holds its answer back this long, so the panel keeps its reset
// size while it is measured.
constexpr const char* kHeldBack = "scenario:head:6000";

class PanelPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    auto shown = s.start_with_known_window();
    ASSERT_TRUE(shown.has_value()) << s.log();
    known = *shown;
  }

  // The panel once it is on screen.
  std::optional<Geometry> capture(const Geometry& region, const std::string& question) {
    if (!s.open_overlay()) return std::nullopt;
    s.drag_and_send(region, question);
    std::optional<Geometry> panel;
    eventually([&] { return (panel = s.visible_panel()).has_value(); });
    return panel;
  }

  // The user drags the panel's size out, then dismisses it with Escape.
  bool resize_by_hand_and_dismiss(int width, int height) {
    // The program's visible windows are the panel and the tray icon's small one; the larger is the panel.
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    sh("for id in $(xdotool search --onlyvisible --classname com.tellarbow.borvix 2>/dev/null); do "
       "xdotool getwindowgeometry $id | grep -qE 'Geometry: [0-9]{3,}x[0-9]{3,}' && xdotool windowsize $id " +
       size + "; done");
    const bool sized = eventually([&] {
      auto g = s.visible_panel();
      return g && g->width == width && g->height == height;
    });
    return sized && dismiss();
  }

  bool dismiss() {
    sh("xdotool key Escape");
    return eventually([&] { return !s.visible_panel().has_value(); });
  }

  // The monitor less docks, from the window manager.
  Geometry work_area() {
    Geometry g{0, 0, 1920, 1080};
    std::string out = sh("xprop -root _NET_WORKAREA");
    auto at = out.find("= ");
    if (at != std::string::npos) std::sscanf(out.c_str() + at, "= %d, %d, %d, %d", &g.x, &g.y, &g.width, &g.height);
    return g;
  }

  AppSession s;
  Geometry known;
};

TEST_F(PanelPlacement, EachCapturePlacesThePanelByItsResetSize) {
  // The first capture: the answer grows the panel well past its reset height.
  const Geometry box = AppSession::text_box();
  ASSERT_TRUE(capture({known.x + box.x, known.y + box.y, box.width, box.height}, "what does this say")) << s.log();
  ASSERT_TRUE(s.settled_panel(1).is_object()) << s.log();
  std::optional<Geometry> grown;
  ASSERT_TRUE(eventually([&] {
    grown = s.visible_panel();
    return grown && grown->height > 300;
  })) << s.log();
  ASSERT_TRUE(dismiss());

  // Second: a selection low on the screen. The panel sits beside it at its
  // reset size, top aligned with it, not lifted by the last answer's height.
  auto panel = capture({300, 800, 400, 100}, kHeldBack);
  ASSERT_TRUE(panel.has_value()) << s.log();
  EXPECT_EQ(panel->x, 712);
  EXPECT_EQ(panel->y, 800);
  EXPECT_EQ(panel->width, 506);
  EXPECT_LT(panel->height, 300);  // the reset size, or the page's fit to its waiting content
  s.screenshot("placement-low.png");
  ASSERT_TRUE(resize_by_hand_and_dismiss(700, 600));

  // Third: near the right edge, where a 506 px panel still fits on the right.
  panel = capture({1250, 100, 150, 100}, kHeldBack);
  ASSERT_TRUE(panel.has_value()) << s.log();
  EXPECT_EQ(panel->x, 1412);
  EXPECT_EQ(panel->y, 100);
  EXPECT_EQ(panel->width, 506);
  s.screenshot("placement-right-edge.png");
  ASSERT_TRUE(resize_by_hand_and_dismiss(800, 700));

  // A black region fails: the panel comes back centred at its reset size.
  const Geometry block = AppSession::black_block();
  panel = capture({known.x + block.x + 20, known.y + block.y + 20, block.width - 40, block.height - 40},
                  "what is this dark square");
  ASSERT_TRUE(panel.has_value()) << s.log();
  const Geometry area = work_area();
  EXPECT_EQ(panel->x, area.x + (area.width - 506) / 2);
  EXPECT_EQ(panel->y, area.y + (area.height - 220) / 2);
  EXPECT_EQ(panel->width, 506);
  s.screenshot("placement-centred.png");
}

// At window scale 2 the selection comes in physical pixels while GTK places
// windows in logical ones: the panel still sits beside the selection, 12 px
// away and top aligned, at twice its logical size: 506 px capped by a third
// of the screen's logical width, 960 / 3 = 320.
TEST(PanelPlacementAtScale, GdkScale2PlacesThePanelBesideTheSelection) {
  AppSession s;
  s.set_environment("GDK_SCALE", "2");
  const auto known = s.start_with_known_window();
  ASSERT_TRUE(known.has_value()) << s.log();
  // Even corners: a window at scale 2 can only stand on whole logical pixels.
  const Geometry box = AppSession::text_box();
  const Geometry region{(known->x + box.x + 1) & ~1, (known->y + box.y + 1) & ~1, box.width, box.height};
  ASSERT_TRUE(s.open_overlay()) << s.log();
  s.drag(region);
  s.type(kHeldBack);
  s.screenshot("overlay-scale-2.png");
  sh("xdotool key Return");

  std::optional<Geometry> panel;
  ASSERT_TRUE(eventually([&] { return (panel = s.visible_panel()).has_value(); })) << s.log();
  EXPECT_TRUE(s.panel_painted(*panel));
  s.screenshot("placement-scale-2.png");
  EXPECT_EQ(panel->x, region.x + region.width + 12);
  EXPECT_EQ(panel->y, region.y);
  EXPECT_EQ(panel->width, 2 * 320);
}

}  // namespace
}  // namespace borvix::e2e
