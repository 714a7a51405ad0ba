// Showing a frozen frame on the session's X server: what another client reads
// from the overlay window as soon as it is mapped is the dimmed frame, never
// the window's black background.
#include <gtest/gtest.h>

#include <array>

#include "borvix/capture/overlay/x11_overlay.hpp"

namespace {
// Named before Xlib turns "None" into a macro.
constexpr borvix::capture::HeldState kNothingHeld = borvix::capture::HeldState::None;
}  // namespace

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include "x11_test_support.hpp"

using namespace borvix::capture;

namespace {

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
  CapturedFrame frame;
  frame.display = d;
  frame.stride = std::uint64_t{d.width} * 4;
  frame.pixels.resize(frame.stride * d.height);
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    frame.pixels[i] = 100;
    frame.pixels[i + 1] = 150;
    frame.pixels[i + 2] = 250;
    frame.pixels[i + 3] = 255;
  }
  ASSERT_TRUE((*overlay)->show_frame(std::move(frame), false, kNothingHeld));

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

}  // namespace
