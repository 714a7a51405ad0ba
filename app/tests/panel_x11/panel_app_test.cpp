// The real program's panel under the X session: a capture dragged on the
// overlay puts the panel beside the selection; the answer streamed from the
// stand-in service renders and the panel grows with it; "Copy chat" puts the
// hand-off text on the clipboard and "Copy screenshot" the sent picture as
// PNG and bitmap; Escape dismisses it. Screenshots go to <build>/artifacts/.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "polling.hpp"
#include "window_geometry.hpp"
#include "private_home.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using borvix::testing::eventually;
using borvix::testing::sh;

using borvix::testing::Geometry;

// The visible app window's geometry ("Position: X,Y" and "Geometry: WxH").
std::optional<Geometry> visible_panel() {
  return borvix::testing::parse_window_geometry(
      sh("xdotool search --onlyvisible --classname com.tellarbow.borvix getwindowgeometry %@ 2>/dev/null"));
}

std::uint32_t be32(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

class PanelApp : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.mark_onboarded(false);
    // The launcher starts the stand-in service found beside the program.
    fs::create_directories(root_ / "bin");
    fs::copy_file(BORVIX_APP_PATH, root_ / "bin" / "borvix");
    fs::copy_file(BORVIX_SERVER_PATH, root_ / "bin" / "borvix-server");
    fs::create_directories(artifacts_);
  }
  void TearDown() override {
    if (app_ > 0) {
      ::kill(app_, SIGTERM);
      ::waitpid(app_, nullptr, 0);
    }
  }

  pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = home_.spawn((root_ / "bin" / "borvix").string(), args, "stderr.log", false);
    EXPECT_GT(pid, 0);
    return pid;
  }

  std::string stderr_log() const {
    std::ifstream in(root_ / "stderr.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string root_pixel(int x, int y) {
    return sh("import -window root -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) +
              "}]' info:- 2>/dev/null");
  }
  void screenshot(const std::string& name) {
    sh("import -window root " + (artifacts_ / name).string() + " 2>/dev/null");
  }

  borvix::testing::PrivateHome home_{"bvx-panel"};
  const fs::path& root_ = home_.root();
  fs::path artifacts_ = fs::path(BORVIX_BINARY_DIR) / "artifacts";
  pid_t app_ = -1;
};

TEST_F(PanelApp, PlacedBesideTheSelectionGrowsWithTheAnswerCopiesAndDismisses) {
  // Something on screen that is not black, or the capture would be refused as a blank one.
  sh("xsetroot -solid '#336699'");
  app_ = spawn({});
  ASSERT_TRUE(eventually([&] { return fs::exists(root_ / "runtime" / "com.tellarbow.borvix.sock"); })) << stderr_log();
  const std::string before = root_pixel(5, 5);

  // A capture as the applications menu's entry starts one; the overlay dims the screen.
  pid_t second = spawn({"--capture"});
  ::waitpid(second, nullptr, 0);
  ASSERT_TRUE(eventually([&] { return root_pixel(5, 5) != before; })) << stderr_log();
  sh("xdotool mousemove 300 300 mousedown 1 mousemove 500 400 mousemove 700 500 mouseup 1");
  sh("xdotool type 'what is this' && xdotool key Return");

  // Right of the selection (300,300 to 700,500), 12 px away, top aligned, default width.
  std::optional<Geometry> panel;
  ASSERT_TRUE(eventually([&] { return (panel = visible_panel()).has_value(); })) << stderr_log();
  std::this_thread::sleep_for(1s);  // let the page paint before the picture is taken
  screenshot("panel-beside-selection.png");
  panel = visible_panel();
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(panel->x, 712);
  EXPECT_EQ(panel->y, 300);
  EXPECT_EQ(panel->width, 506);  // 460 CSS px at the zoom of UI scale 100
  EXPECT_GE(panel->height, 200);

  // The streamed answer renders and the panel grows with it (its right edge stays on the monitor).
  EXPECT_TRUE(eventually([&] {
    auto now = visible_panel();
    return now && now->height > 300;
  })) << stderr_log();
  screenshot("panel-answered.png");
  panel = visible_panel();
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(panel->x, 712);
  EXPECT_LE(panel->x + panel->width, 1920);
  EXPECT_LE(panel->y + panel->height, 1080);

  // "Copy chat", left of "Copy screenshot": enabled once the turn is over, so pressed until it copies.
  std::string chat;
  EXPECT_TRUE(eventually([&] {
    sh("xdotool mousemove " + std::to_string(panel->x + panel->width - 138) + " " + std::to_string(panel->y + 32) +
       " click 1");
    std::this_thread::sleep_for(200ms);
    chat = sh("xclip -selection clipboard -o -t UTF8_STRING 2>/dev/null");
    return chat.find("</borvix_capture>") != std::string::npos;
  })) << chat;
  EXPECT_EQ(chat.rfind("<borvix_capture>\nI used Borvix", 0), 0u) << chat;
  EXPECT_NE(chat.find("<question>what is this</question>"), std::string::npos) << chat;
  EXPECT_NE(chat.find("<answer>\n"), std::string::npos) << chat;

  // "Copy screenshot", the second button from the header's right end.
  sh("xdotool mousemove " + std::to_string(panel->x + panel->width - 102) + " " + std::to_string(panel->y + 32) +
     " click 1");
  std::string targets;
  EXPECT_TRUE(eventually(
      [&] {
        targets = sh("xclip -selection clipboard -o -t TARGETS 2>/dev/null");
        return targets.find("image/png") != std::string::npos;
      },
      10s))
      << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos);
  const std::string png = sh("xclip -selection clipboard -o -t image/png 2>/dev/null");
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(be32(png, 16), 400u);  // the picture as it was sent
  EXPECT_EQ(be32(png, 20), 200u);
  EXPECT_EQ(png[25], 2);  // RGB
  const std::string bmp = sh("xclip -selection clipboard -o -t image/bmp 2>/dev/null");
  EXPECT_EQ(bmp.size(), 138u + 400 * 200 * 4);
  screenshot("panel-after-copy.png");

  // Escape dismisses: the panel is hidden.
  sh("xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return !visible_panel().has_value(); })) << stderr_log();
}

}  // namespace
