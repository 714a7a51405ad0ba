// The overlay's chrome at the scale our GTK windows draw at: with GDK_SCALE=2
// the selection's border and the question box beneath it are twice their
// size at 1, read from the overlay window the real capture thread draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capture_thread_link.hpp"
#include "polling.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;
using namespace std::chrono_literals;

namespace {

// A window of one colour, over which the overlay dims evenly.
class PlainWindow {
 public:
  PlainWindow(int x, int y, int width, int height, unsigned long rgb) : dpy_(XOpenDisplay(nullptr)) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = rgb;
    attrs.event_mask = ExposureMask;
    window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XMapRaised(dpy_, window_);
    XEvent e;
    do XNextEvent(dpy_, &e);
    while (e.type != Expose);
    XSync(dpy_, False);
  }
  ~PlainWindow() {
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }

 private:
  Display* dpy_;
  Window window_;
};

// A row or a column of a window's pixels as 0xRRGGBB, left to right or top
// to bottom; empty when it cannot be read.
std::vector<unsigned long> column_or_row(Display* dpy, Window w, int x, int y, int width, int height) {
  std::vector<unsigned long> out;
  XImage* image =
      XGetImage(dpy, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  for (int i = 0; i < width * height; ++i) out.push_back(XGetPixel(image, i % width, i / width) & 0xffffff);
  XDestroyImage(image);
  return out;
}

unsigned long accent_pixel() {
  const auto channel = [](float v) { return static_cast<unsigned long>(v * 255.0f + 0.5f); };
  return channel(kTestAccent[0]) << 16 | channel(kTestAccent[1]) << 8 | channel(kTestAccent[2]);
}

bool near(unsigned long a, unsigned long b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 2) return false;
  }
  return true;
}

struct ScaleCase {
  const char* gdk_scale;  // nullptr: unset
  int scale;
  const char* hotkey;  // each its own, should both run in one process
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << "GDK_SCALE=" << (c.gdk_scale ? c.gdk_scale : "(unset)"); }

class OverlayScaleX11 : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(OverlayScaleX11, ChromeFollowsGdkScale) {
  const ScaleCase& c = GetParam();
  if (c.gdk_scale) {
    setenv("GDK_SCALE", c.gdk_scale, 1);
  } else {
    unsetenv("GDK_SCALE");
  }
  setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "1", 1);
  ASSERT_EQ(run("setxkbmap us"), 0);
  constexpr unsigned long kGround = 0xc8c8c8;
  PlainWindow ground(100, 100, 900, 700, kGround);
  MapWatcher watcher;
  CaptureThreadLink link;
  // UI scale 1: the chrome's unit is the display's whole scale alone.
  ASSERT_NO_FATAL_FAILURE(start_capture_thread(c.hotkey, link, 1.0f));

  ASSERT_EQ(run(std::string("xdotool key ") + c.hotkey), 0);
  auto shown = watcher.wait(MapNotify, 10s);
  ASSERT_TRUE(shown) << "the overlay never appeared";
  const int left = 300, top = 200, right = 600, bottom = 400;
  ASSERT_EQ(run("xdotool mousemove " + std::to_string(left) + " " + std::to_string(top) +
                " mousedown 1 mousemove 450 300 "
                "mousemove " +
                std::to_string(right) + " " + std::to_string(bottom) + " mouseup 1 mousemove 5 5"),
            0);

  // Left of the selection, a quarter down (clear of the handles): the border, then the dimmed ground.
  const unsigned long dimmed = 0x505050;  // 0.4 of the ground
  const int y = top + (bottom - top) / 4;
  int border = 0;
  borvix::testing::eventually(
      [&] {
        const auto row = column_or_row(watcher.dpy, *shown, left - 20, y, 20, 1);
        border = 0;
        for (int x = 19; x >= 0 && near(row[x], accent_pixel()); --x) ++border;
        return border > 0 && near(row[0], dimmed);
      },
      10s, 20ms);
  EXPECT_EQ(border, 2 * c.scale) << "the selection's border";

  // Below the selection, left of its centre (clear of the handle and the tier
  // pill): the border, a margin, then the question box.
  // The box may come a frame after the border: read until the column shows one.
  std::size_t box_top = 0, box_bottom = 0;
  borvix::testing::eventually(
      [&] {
        const auto below = column_or_row(watcher.dpy, *shown, (left + right) / 2 - 40, bottom, 1, 120 * c.scale);
        std::size_t at = 0;
        while (at < below.size() && near(below[at], accent_pixel())) ++at;
        while (at < below.size() && near(below[at], dimmed)) ++at;
        box_top = at;
        while (at < below.size() && !near(below[at], dimmed)) ++at;
        box_bottom = at;
        return box_bottom > box_top && box_bottom < below.size();
      },
      10s, 20ms);
  // The margin is 10 units; the box one line of text (17 px a unit) and 1.5 paddings of 8.
  EXPECT_NEAR(static_cast<double>(box_top), 10.0 * c.scale, 1.0) << "the question box's margin";
  EXPECT_NEAR(static_cast<double>(box_bottom - box_top), 29.0 * c.scale, 2.0) << "the question box's height";

  ASSERT_EQ(run("xdotool key Escape"), 0);
  EXPECT_TRUE(watcher.wait(UnmapNotify, 5s));
  unsetenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE");
}

INSTANTIATE_TEST_SUITE_P(Scales, OverlayScaleX11,
                         ::testing::Values(ScaleCase{nullptr, 1, "ctrl+alt+j"}, ScaleCase{"2", 2, "ctrl+alt+k"}),
                         [](const auto& info) { return "Scale" + std::to_string(info.param.scale); });

}  // namespace
