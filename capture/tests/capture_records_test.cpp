/*
 * Checks the plain records of the capture side: error texts, display order and ids, frame
 * fingerprints, and the checks a grabbed image passes before it becomes a frame. Inputs are built
 * by hand, so no worker, overlay or X server takes part.
 */
#include <gtest/gtest.h>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/capture/frame.hpp"
#include "borvix/capture/worker.hpp"
#include "capture_fakes.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;

namespace {

TEST(CaptureError, Messages) {
  struct Case {
    CaptureError error;
    const char* text;
  };
  // Texts are compared in full, so a change of wording must be made here as well. The figures are
  // consistent: 100 rows of 400 bytes need 40000, one more than the 39999 given, and 30 pixels
  // need 120 bytes, more than a pitch of 100.
  const Case cases[] = {
      {CaptureError::no_frame(7, 120, 5, 5, 0),
       "display 7: no frame within 120ms (5 attempts, 5 timeouts, 0 access-lost rebuilds) — the desktop is idle and "
       "MIT-SHM had nothing to hand back"},
      {CaptureError::crop_outside(2, -5, 3, 10, 20, 100, 50),
       "display 2: crop -5,3 10x20 lies outside the 100x50 frame — is that rectangle in texture space?"},
      {CaptureError::hotkey_taken("Ctrl+Alt+Q", "BadAccess"),
       "hotkey Ctrl+Alt+Q could not be registered (already taken by another application?)"},
      {CaptureError::short_frame(1, 39999, 100, 400, 40000),
       "display 1: frame holds 39999 bytes but 100 rows at stride 400 need 40000"},
      {CaptureError::row_pitch(4, 100, 30), "display 4: row pitch 100 is smaller than 30 pixels of BGRA8"},
      {CaptureError::simple(CaptureErrorKind::WorkerNotRunning), "the capture worker thread is not running"},
      {CaptureError::with_text(CaptureErrorKind::WorkerStart, "worker exited during startup"),
       "the capture worker failed to start: worker exited during startup"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.error), c.text);
  EXPECT_TRUE(falls_back_to_xgetimage(CaptureError::no_frame(1, 0, 0, 0, 0)));
  EXPECT_FALSE(falls_back_to_xgetimage(CaptureError::no_such_display(1)));
  EXPECT_FALSE(falls_back_to_xgetimage(CaptureError::with_text(CaptureErrorKind::XGetImage, "x")));
}

TEST(Displays, SortedPrimaryFirstThenXThenYAndStableIds) {
  // C comes first and shares its x with D and E, so only its larger y can move it behind them. B
  // lies left of A, which shows that primary outranks x.
  std::vector<CaptureDisplay> displays = {
      make_display("C", 1920, 500, 10, 10, false), make_display("B", -1920, 0, 10, 10, false),
      make_display("A", 0, 0, 10, 10, true),       make_display("D", 1920, 0, 10, 10, false),
      make_display("E", 1920, 0, 10, 10, false),
  };
  sort_displays(displays);
  std::string order;
  for (const auto& d : displays) order += d.display_name;
  EXPECT_EQ(order, "ABDEC");  // D and E tie and keep their order
  EXPECT_EQ(display_id_for_name(""), 0x811C9DC5u);
  // The id depends on the characters and not on which string object holds them.
  EXPECT_EQ(display_id_for_name("DP-1"), display_id_for_name(std::string("DP-") + "1"));
  EXPECT_NE(display_id_for_name("DP-1"), display_id_for_name("DP-2"));
  EXPECT_EQ(rotation_degrees_text(3), "270°");
}

CapturedFrame frame_with(std::uint32_t width, std::uint32_t height, std::uint64_t stride, std::uint8_t padding) {
  CapturedFrame f;
  f.display = DisplayInfo{0, 0, width, height, 1.0, 1, 0, true};
  f.stride = stride;
  // Fills everything with the padding value first; the loop then overwrites the visible bytes,
  // leaving it only past 4 × width in each row.
  f.pixels.assign(stride * height, padding);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < 4 * width; ++x) f.pixels[y * stride + x] = static_cast<std::uint8_t>(x * 7 + y);
  }
  return f;
}

TEST(FrameFingerprint, DependsOnPixelsAndSizeOnly) {
  // 1366 pixels take 5464 bytes, so the first frame is packed and the other two have 168 bytes of
  // padding a row, with different fill.
  const auto a = frame_with(1366, 3, 5464, 0);
  const auto b = frame_with(1366, 3, 5632, 0xAA);
  const auto c = frame_with(1366, 3, 5632, 0x55);
  EXPECT_EQ(frame_fingerprint(a), frame_fingerprint(b));
  EXPECT_EQ(frame_fingerprint(b), frame_fingerprint(c));
  auto d = b;
  // Byte 1000 of the second row, inside the 5464 visible ones, so a single flipped bit of a real
  // pixel must show.
  d.pixels[5632 + 1000] ^= 1;
  EXPECT_NE(frame_fingerprint(d), frame_fingerprint(b));
  // The same bytes read as another size differ.
  auto e = a;
  // 683 × 4 is 2732, and six such rows hold the same 16392 bytes as three of 5464, so only the
  // dimensions differ.
  e.display.width = 683;
  e.display.height = 6;
  e.stride = 2732;
  EXPECT_NE(frame_fingerprint(e), frame_fingerprint(a));
}

TEST(CapturedFrame, PortraitFramesSwapSidesAndChecksHoldTheSize) {
  // Turned by a quarter: the desktop sees 1080 × 1920 while the frame arrives as 1920 × 1080.
  DisplayInfo portrait{0, 0, 1080, 1920, 1.0, 9, 1, false};
  EXPECT_EQ(frame_pixel_size(portrait), (PixelSize{1920, 1080}));
  GrabbedImage right;
  right.width = 1920;
  right.height = 1080;
  right.stride = 7680;
  right.pixels.resize(7680u * 1080);
  EXPECT_TRUE(finish_captured_frame(portrait, right));
  // Keeps the old buffer and stride, so it is also too short for 1920 rows; the expected kind
  // shows that the size is judged before the byte count.
  GrabbedImage upright = right;
  upright.width = 1080;
  upright.height = 1920;
  auto refused = finish_captured_frame(portrait, upright);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CaptureErrorKind::SizeMismatch);
  GrabbedImage short_rows = right;
  // 1920 pixels need 7680 bytes a row. The buffer still has room enough, so only the pitch is
  // wrong.
  short_rows.stride = 7000;
  EXPECT_EQ(finish_captured_frame(portrait, short_rows).error().kind, CaptureErrorKind::RowPitch);
}

}  // namespace
