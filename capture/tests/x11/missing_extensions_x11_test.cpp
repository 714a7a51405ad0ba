// Capture on X servers started without RandR or without MIT-SHM: the
// connection survives every question, the displays come from what the server
// has, and frames come back pixel-exact.
#include <gtest/gtest.h>
// Xlib's macros after gtest, which uses the same names.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

#include "borvix/capture/worker.hpp"
#include "private_x_server.hpp"
#include "x11/overlay_window_shm.hpp"
#include "x11/xcb_capture_backend.hpp"
#include "x11/xcb_displays.hpp"
#include "x11_test_support.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;

namespace {

constexpr int kWidth = 1280, kHeight = 800;

TEST(X11WithoutExtensions, WithoutRandrTheRootWindowIsTheOneDisplay) {
  borvix::testing::PrivateXServer server(kWidth, kHeight, {"-extension", "RANDR", "+extension", "MIT-SHM"});
  ASSERT_FALSE(server.display().empty());
  PatternWindow window(30, 20, 90, 60, server.display().c_str());

  // The capture thread asks on its Xlib connection; a killed connection would
  // end the process at the next Xlib call.
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  for (int round = 0; round < 2; ++round) {
    auto displays = x11::enumerate_xcb_displays(XGetXCBConnection(dpy), DefaultRootWindow(dpy));
    ASSERT_TRUE(displays) << message(displays.error());
    ASSERT_EQ(displays->size(), 1u);
    const DisplayInfo& d = displays->front().info;
    EXPECT_EQ(displays->front().display_name, "screen");
    EXPECT_EQ(d, (DisplayInfo{0, 0, kWidth, kHeight, 1.0, display_id_for_name("screen"), 0, true}));
  }
  EXPECT_EQ(xcb_connection_has_error(XGetXCBConnection(dpy)), 0);
  XSync(dpy, False);
  XCloseDisplay(dpy);

  auto backend = x11::XcbCaptureBackend::connect(server.display().c_str());
  ASSERT_TRUE(backend) << message(backend.error());
  const CapturedFrame frame = capture_through_worker(**backend, display_id_for_name("screen"));
  EXPECT_EQ(frame.pixel_size(), (PixelSize{kWidth, kHeight}));
  EXPECT_EQ(pattern_mismatch(frame.pixels.data(), frame.stride, 0, 0, window), "");
}

TEST(X11WithoutExtensions, WithoutMitShmCapturesComeThroughGetImage) {
  borvix::testing::PrivateXServer server(kWidth, kHeight, {"+extension", "RANDR", "-extension", "MIT-SHM"});
  ASSERT_FALSE(server.display().empty());
  PatternWindow window(200, 100, 64, 48, server.display().c_str());

  auto backend = x11::XcbCaptureBackend::connect(server.display().c_str());
  ASSERT_TRUE(backend) << message(backend.error());
  auto displays = (*backend)->enumerate_displays();
  ASSERT_TRUE(displays) << message(displays.error());
  auto grabber = (*backend)->open_grabber(displays->front());
  ASSERT_FALSE(grabber);
  EXPECT_EQ(grabber.error().kind, ShmErrorKind::Unavailable);
  EXPECT_EQ(xcb_connection_has_error((*backend)->connection()), 0);

  // Twice: the second capture finds the connection as whole as the first.
  for (int round = 0; round < 2; ++round) {
    const CapturedFrame frame = capture_through_worker(**backend, displays->front().info.id);
    EXPECT_EQ(frame.pixel_size(), (PixelSize{kWidth, kHeight}));
    EXPECT_EQ(pattern_mismatch(frame.pixels.data(), frame.stride, 0, 0, window), "");
  }

  // The overlay presents through EGL there; asking must not cost its connection.
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  EXPECT_FALSE(borvix::capture::render::x11_shm_available(dpy));
  EXPECT_EQ(xcb_connection_has_error(XGetXCBConnection(dpy)), 0);
  XCloseDisplay(dpy);
}

}  // namespace
