// The worker's X11 backend against the session's Xvfb.
#include <gtest/gtest.h>

#include "borvix/capture/worker.hpp"
#include "x11/xcb_capture_backend.hpp"
#include "x11_test_support.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;

namespace {

// Both capture roads read the same on-screen window, first the grabber and then fallback_grab, so
// a mismatch in only one of them points at that road.
TEST(X11Backend, APatternOnScreenComesBackPixelExactThroughShmAndGetImage) {
  PatternWindow window(50, 40, 200, 100);
  auto backend = x11::XcbCaptureBackend::connect();
  ASSERT_TRUE(backend) << message(backend.error());
  auto displays = (*backend)->enumerate_displays();
  ASSERT_TRUE(displays) << message(displays.error());
  const CaptureDisplay display = displays->front();

  auto grabber = (*backend)->open_grabber(display);
  ASSERT_TRUE(grabber) << message(grabber.error());
  EXPECT_EQ((*grabber)->format_name(), "Bgra8");
  auto shm = (*grabber)->grab(std::chrono::milliseconds(16));
  ASSERT_TRUE(shm) << message(shm.error());
  EXPECT_EQ(shm->width, display.info.width);
  // Rows are packed at four bytes a pixel with no padding, so a 1920-pixel-wide display gives a
  // stride of 7680.
  EXPECT_EQ(shm->stride, 4ull * display.info.width);
  // The window was placed in root coordinates while the buffer starts at the display's corner, so
  // the display's origin goes in with the pixels.
  EXPECT_EQ(pattern_mismatch(shm->pixels.data(), shm->stride, display.info.x, display.info.y, window), "");
  // A second grab from the same segment is as exact as the first.
  auto again = (*grabber)->grab(std::chrono::milliseconds(16));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pixels.size(), shm->pixels.size());
  EXPECT_EQ(pattern_mismatch(again->pixels.data(), again->stride, display.info.x, display.info.y, window), "");

  auto plain = (*backend)->fallback_grab(display.info, display.monitor);
  ASSERT_TRUE(plain) << message(plain.error());
  EXPECT_EQ(pattern_mismatch(plain->pixels.data(), plain->stride, display.info.x, display.info.y, window), "");
  // Alpha is 255 everywhere, not only over the pattern.
  for (std::size_t i = 3; i < plain->pixels.size(); i += 4 * 997) ASSERT_EQ(plain->pixels[i], 0xff);
}

TEST(X11Backend, TwoRandrMonitorsGiveTwoRecordsPrimaryFirstWithTheXftScale) {
  ASSERT_EQ(run("xrandr --setmonitor BVXA 960/254x1080/286+0+0 screen"), 0);
  // The asterisk marks the primary monitor. It is created second and lies on the right, so neither
  // creation order nor position can put it first in the list by accident.
  ASSERT_EQ(run("xrandr --setmonitor '*BVXB' 960/254x1080/286+960+0 none"), 0);
  ASSERT_EQ(run("echo 'Xft.dpi: 144' | xrdb -merge"), 0);
  auto backend = x11::XcbCaptureBackend::connect();
  ASSERT_TRUE(backend);
  auto displays = (*backend)->enumerate_displays();
  // The list is already held in displays, so the server is restored before the checks: a failing
  // ASSERT leaves the test at once and would skip a later cleanup.
  run("xrandr --delmonitor BVXA; xrandr --delmonitor BVXB; xrdb -remove");
  ASSERT_TRUE(displays) << message(displays.error());
  ASSERT_EQ(displays->size(), 2u);
  const auto& first = (*displays)[0];
  const auto& second = (*displays)[1];
  EXPECT_EQ(first.display_name, "BVXB");
  EXPECT_TRUE(first.info.primary);
  EXPECT_EQ(first.info.x, 960);
  EXPECT_EQ(first.info.id, display_id_for_name("BVXB"));
  EXPECT_EQ(second.display_name, "BVXA");
  EXPECT_EQ(second.info.x, 0);
  EXPECT_EQ(second.info.width, 960u);
  // 144 dpi over the usual 96 is 1.5. The monitor's own size, 960 pixels on 254 mm (10 inches),
  // works out at 96 dpi, so 1.5 can't come from there.
  EXPECT_DOUBLE_EQ(first.info.scale, 1.5);
}

TEST(X11Backend, TheWorkerServesTheSecondMonitorsRectangle) {
  // x = 1000 lies in the right-hand monitor, which starts at 960, so the pattern should begin at
  // pixel (40, 30) of the captured frame.
  PatternWindow window(1000, 30, 64, 48);
  ASSERT_EQ(run("xrandr --setmonitor BVXA 960/254x1080/286+0+0 screen"), 0);
  ASSERT_EQ(run("xrandr --setmonitor '*BVXB' 960/254x1080/286+960+0 none"), 0);
  auto backend = x11::XcbCaptureBackend::connect();
  ASSERT_TRUE(backend);
  SessionMap sessions;
  auto [tx, rx] = borvix::make_oneshot<CaptureReply>();
  capture_displays(sessions, CaptureRequest{std::move(tx), {display_id_for_name("BVXB")}}, CaptureWorkerTimings{},
                   **backend, borvix::system_clock());
  run("xrandr --delmonitor BVXA; xrandr --delmonitor BVXB");
  auto reply = rx.recv();
  // The first test is that a reply arrived at all, the second that it holds frames rather than an
  // error.
  ASSERT_TRUE(reply && *reply);
  ASSERT_EQ((*reply)->size(), 1u);
  const CapturedFrame& frame = (**reply)[0];
  EXPECT_EQ(frame.pixel_size(), (PixelSize{960, 1080}));
  EXPECT_EQ(pattern_mismatch(frame.pixels.data(), frame.stride, 960, 0, window), "");
}

}  // namespace
