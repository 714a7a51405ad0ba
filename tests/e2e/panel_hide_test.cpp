// A capture taken while the panel is up does not contain the panel: it is
// off the screen before the screen is read. Also run under a compositor that
// fades windows out (see tests/CMakeLists.txt), whose fading picture of the
// panel must not end up in the capture either.
#include <gtest/gtest.h>

#include "app_session.hpp"

namespace borvix::e2e {
namespace {

TEST(PanelHide, ACaptureOverThePanelShowsTheScreenBehindIt) {
  AppSession s;
  const auto known = s.start_with_known_window();
  ASSERT_TRUE(known.has_value()) << s.log();

  const Geometry box = AppSession::text_box();
  ASSERT_TRUE(s.open_overlay()) << s.log();
  s.drag_and_send({known->x + box.x, known->y + box.y, box.width, box.height}, "what does this say");
  ASSERT_TRUE(s.settled_panel(1).is_object()) << s.log();
  std::optional<Geometry> panel;
  ASSERT_TRUE(eventually([&] { return (panel = s.visible_panel()).has_value(); }));
  ASSERT_TRUE(s.panel_painted(*panel));

  // A region inside the panel's part that lies over the bare desktop, right of the known window.
  const int left = std::max(panel->x, known->x + known->width + 20);
  const Geometry region{left + 10, panel->y + 20, panel->x + panel->width - left - 30, 150};
  ASSERT_GT(region.width, 60) << "the panel does not reach past the known window";
  const std::string ground = s.root_pixel(region.x + region.width + 200, region.y);
  ASSERT_TRUE(s.open_overlay()) << s.log();
  s.drag_and_send(region, "scenario:head:6000");
  ASSERT_TRUE(eventually([&] { return s.visible_panel().has_value(); })) << s.log();

  // The picture sent, from "Copy screenshot": the bare desktop only, one colour.
  const auto picture = s.root() / "sent.png";
  ASSERT_TRUE(eventually(
      [&] {
        if (!s.click_panel_element("copy-picture")) return false;
        sh("xclip -selection clipboard -o -t image/png > " + picture.string() + " 2>/dev/null");
        return sh("identify -format '%w' " + picture.string() + " 2>/dev/null") == std::to_string(region.width);
      },
      15s))
      << s.log();
  EXPECT_EQ(sh("convert " + picture.string() + " -format '%k' info:- 2>/dev/null"), "1")
      << "the panel is in the captured picture; see " << picture;
  EXPECT_EQ(sh("convert " + picture.string() + " -format '%[pixel:p{5,5}]' info:- 2>/dev/null"), ground);
  s.screenshot("panel-hidden-capture.png");
}

}  // namespace
}  // namespace borvix::e2e
