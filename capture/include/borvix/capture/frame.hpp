#pragma once
// The records that carry pixels through the capture side: the request to the
// capture worker, one display's captured frame, and one region cut from it.
#include <cstdint>
#include <vector>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/common/oneshot.hpp"
#include "borvix/common/result.hpp"

namespace borvix::capture {

// One display's frame: B,G,R,A rows top to bottom (alpha always 255), each row
// `stride` bytes of which the first 4 × pixel width are pixels.
// `pixels.size() == stride × pixel height`.
struct CapturedFrame {
  std::vector<std::uint8_t> pixels;
  DisplayInfo display;
  std::uint64_t stride = 0;

  PixelSize pixel_size() const { return frame_pixel_size(display); }
};

using CaptureReply = Result<std::vector<CapturedFrame>, CaptureError>;

// A request to the capture worker: one frame per id, in order, or one error.
struct CaptureRequest {
  OneShotSender<CaptureReply> reply;
  std::vector<std::uint32_t> display_ids;
};

// One region cut out of a frozen frame: packed BGRA, width × 4 bytes per row, upright.
struct RegionPicture {
  std::vector<std::uint8_t> pixels;
  DisplayInfo display;
  std::uint32_t crop_left = 0, crop_top = 0, crop_width = 0, crop_height = 0;  // in frame pixels, clamped
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// FNV-1a 64 over the frame's pixel size and its rows without their padding;
// equal pixels give equal fingerprints whatever the stride.
std::uint64_t frame_fingerprint(const CapturedFrame& frame);

}  // namespace borvix::capture
