#pragma once
// From finished regions to pixels: the regions ready to capture, window
// pixels mapped to frozen-frame pixels per rotation, cutting a region out of
// the frame upright, and collecting every region's picture for a send or copy.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/capture/frame.hpp"
#include "borvix/capture/overlay/overlay_state.hpp"
#include "borvix/common/result.hpp"

namespace borvix::capture {

struct SignedRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const SignedRect&, const SignedRect&) = default;
};
struct FrameRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

struct CaptureRegion {
  std::optional<std::size_t> held_slot;
  DisplayInfo display;
  SignedRect window_rect;
  SignedRect desktop_rect;
  FrameRect frame_rect;
};

std::vector<CaptureRegion> collect_capture_regions(const SelectionState& s, const DisplayInfo& display);
FrameRect map_region_to_frame(const IRect& normalized, const DisplayInfo& display);
Result<RegionPicture, CaptureError> crop_frame_region(const CapturedFrame& frame, const FrameRect& rect);

struct CroppedRegions {
  std::vector<RegionPicture> pictures;  // one per region, in region order
  std::vector<std::size_t> fresh;       // positions of the pictures cut from the frame
};
// Held regions take their picture out of `held` (leaving the slot empty); the
// others are cut from the frame. Texts: "a held region lost its pixels — ...",
// "crop: {}".
TextResult<CroppedRegions> crop_regions(const std::vector<CaptureRegion>& regions, const CapturedFrame& frame,
                                        std::vector<std::optional<RegionPicture>>& held);

inline constexpr const char* HELD_REGION_LOST =
    "a held region lost its pixels \xE2\x80\x94 nothing was sent and nothing was charged.";

}  // namespace borvix::capture
