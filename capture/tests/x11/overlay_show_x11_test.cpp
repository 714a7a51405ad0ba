// Showing a frozen frame on the session's X server: what another client reads
// from the overlay window as soon as it is mapped is the dimmed frame, and
// what it reads of the screen goes from the desktop straight to the dimmed
// frame, never through black.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "borvix/capture/overlay/x11_overlay.hpp"

namespace {
// Named before Xlib turns "None" into a macro.
constexpr borvix::capture::HeldState kNothingHeld = borvix::capture::HeldState::None;
}  // namespace

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include "x11_test_support.hpp"

using namespace borvix::capture;
using namespace std::chrono_literals;

namespace {

// A solid frame of one B, G, R colour covering the display.
CapturedFrame solid_frame(const DisplayInfo& d, std::array<std::uint8_t, 3> bgr) {
  CapturedFrame frame;
  frame.display = d;
  frame.stride = std::uint64_t{d.width} * 4;
  frame.pixels.resize(frame.stride * d.height);
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    frame.pixels[i] = bgr[0];
    frame.pixels[i + 1] = bgr[1];
    frame.pixels[i + 2] = bgr[2];
    frame.pixels[i + 3] = 255;
  }
  return frame;
}

bool near_rgb(unsigned long pixel, int r, int g, int b) {
  return std::abs(static_cast<int>((pixel >> 16) & 0xff) - r) <= 1 &&
         std::abs(static_cast<int>((pixel >> 8) & 0xff) - g) <= 1 && std::abs(static_cast<int>(pixel & 0xff) - b) <= 1;
}

TEST(OverlayShowX11, TheWindowHoldsTheFrozenFrameTheMomentItMaps) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  Display* observer = XOpenDisplay(nullptr);
  ASSERT_NE(observer, nullptr);
  XSelectInput(observer, DefaultRootWindow(observer), SubstructureNotifyMask);
  XSync(observer, False);

  DisplayInfo d;
  d.id = 7;
  d.width = static_cast<std::uint32_t>(DisplayWidth(dpy, DefaultScreen(dpy)));
  d.height = static_cast<std::uint32_t>(DisplayHeight(dpy, DefaultScreen(dpy)));
  d.primary = true;
  CaptureThreadState state;
  state.displays = {d};
  auto overlay = make_x11_overlay(dpy, state);
  ASSERT_TRUE(overlay) << message(overlay.error());

  // One colour everywhere: R 250, G 150, B 100.
  ASSERT_TRUE((*overlay)->show_frame(solid_frame(d, {100, 150, 250}), false, kNothingHeld));

  // The map as another client sees it; nothing of the overlay's loop has run since.
  Window mapped = 0;
  while (mapped == 0) {
    XEvent e;
    XNextEvent(observer, &e);
    if (e.type == MapNotify && e.xmap.override_redirect) mapped = e.xmap.window;
  }
  const std::array<std::array<int, 2>, 3> points{{{0, 0}, {static_cast<int>(d.width) / 2, static_cast<int>(d.height) / 2},
                                                  {static_cast<int>(d.width) - 1, static_cast<int>(d.height) - 1}}};
  for (const auto& [x, y] : points) {
    SCOPED_TRACE(::testing::Message() << "at " << x << "," << y);
    XImage* image = XGetImage(observer, mapped, x, y, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // The frame dimmed to 0.4 where nothing is selected.
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xff), 100, 1);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xff), 60, 1);
    EXPECT_NEAR(static_cast<int>(p & 0xff), 40, 1);
  }

  overlay->reset();
  XCloseDisplay(observer);
  XCloseDisplay(dpy);
}

// Another client reading one pixel of the screen as fast as it can, from
// before each show until the dimmed frame is there, counts every read.
TEST(OverlayShowX11, TheScreenGoesFromTheDesktopToTheFrameWithoutBlack) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const int screen = DefaultScreen(dpy);
  DisplayInfo d;
  d.id = 7;
  d.width = static_cast<std::uint32_t>(DisplayWidth(dpy, screen));
  d.height = static_cast<std::uint32_t>(DisplayHeight(dpy, screen));
  d.primary = true;

  // The desktop: one colour, R 30, G 140, B 220, over the whole screen.
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = (30ul << 16) | (140ul << 8) | 220ul;
  const Window desktop = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, d.width, d.height, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(dpy, desktop);
  XSync(dpy, False);

  CaptureThreadState state;
  state.displays = {d};
  auto overlay = make_x11_overlay(dpy, state);
  ASSERT_TRUE(overlay) << message(overlay.error());

  Display* observer = XOpenDisplay(nullptr);
  ASSERT_NE(observer, nullptr);
  const int px = static_cast<int>(d.width) / 3, py = static_cast<int>(d.height) / 3;
  auto read_pixel = [&] {
    XImage* image = XGetImage(observer, DefaultRootWindow(observer), px, py, 1, 1, AllPlanes, ZPixmap);
    const unsigned long p = image != nullptr ? XGetPixel(image, 0, 0) : 0;
    if (image != nullptr) XDestroyImage(image);
    return p;
  };
  auto wait_for_colour = [&](int r, int g, int b) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!near_rgb(read_pixel(), r, g, b)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  };
  ASSERT_TRUE(wait_for_colour(30, 140, 220)) << "the desktop never showed";

  int reads = 0, black = 0, presses_with_black = 0;
  constexpr int kPresses = 24;
  for (int press = 0; press < kPresses; ++press) {
    std::atomic<bool> frame_seen{false};
    int press_black = 0;
    std::thread reader([&] {
      // Reads until the dimmed frame (R 100, G 60, B 40) is on the screen.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < deadline) {
        const unsigned long p = read_pixel();
        ++reads;
        if ((p & 0xffffff) == 0) ++press_black;
        if (near_rgb(p, 100, 60, 40)) {
          frame_seen = true;
          return;
        }
      }
    });
    ASSERT_TRUE((*overlay)->show_frame(solid_frame(d, {100, 150, 250}), false, kNothingHeld));
    reader.join();
    ASSERT_TRUE(frame_seen) << "press " << press;
    black += press_black;
    presses_with_black += press_black > 0;

    // Escape (evdev key 9) until the overlay is gone: the first may only leave the prompt.
    Window top = 0;
    {
      Window root_return = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &count);
      if (count > 0) top = children[count - 1];
      if (children != nullptr) XFree(children);
    }
    for (int tries = 0; tries < 3 && !near_rgb(read_pixel(), 30, 140, 220); ++tries) {
      for (const int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = dpy;
        e.xkey.window = top;
        e.xkey.root = DefaultRootWindow(dpy);
        e.xkey.keycode = 9;
        e.xkey.same_screen = True;
        (*overlay)->handle_x_event(e);
      }
      (*overlay)->about_to_wait();
      XSync(dpy, False);
      wait_for_colour(30, 140, 220);
    }
    ASSERT_TRUE(wait_for_colour(30, 140, 220)) << "the overlay stayed after press " << press;
  }
  EXPECT_EQ(black, 0) << "black read " << black << " times of " << reads << ", in " << presses_with_black << " of "
                      << kPresses << " presses";

  overlay->reset();
  XCloseDisplay(observer);
  XDestroyWindow(dpy, desktop);
  XCloseDisplay(dpy);
}

}  // namespace
