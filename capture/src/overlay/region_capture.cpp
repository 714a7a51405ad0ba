// Cutting selected regions out of the frozen frame. The frame is the display's
// unrotated scan-out image while the window covers the rotated desktop, so
// every mapping goes per rotation and pictures come out upright.
#include "overlay/region_capture.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "overlay/selection_model.hpp"

namespace borvix::capture {

namespace {

// Turns selected regions into upright pictures in three steps. collect_capture_regions filters the
// selection and maps each kept region from window to frame pixels, crop_frame_region copies such a
// rectangle out of the frame while undoing the display's rotation, and crop_regions gathers one
// picture per region, taking held ones from their slots and cutting the rest. The mapping and the
// crop must agree on what each orientation value means, since the first picks the rectangle and
// the second the reading order inside it. Coordinates are computed in 64 bits and narrowed at the
// end, so sums and differences do not overflow.
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// Saturates instead of wrapping, so a coordinate past the 32-bit range stays at the end it passed
// rather than changing sign.
std::int32_t to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), I32_MAX));
}

}  // namespace

// Expects a normalized rectangle, since a reversed one gets a width or height of zero. The display
// size is that of the rotated window. For orientation 1 and a 1080 x 1920 window, the region (100,
// 200) to (300, 500) becomes x = 200, y = 1080 - 300 = 780, width 300 and height 200 in a 1920 x
// 1080 frame.
FrameRect map_region_to_frame(const IRect& r, const DisplayInfo& display) {
  const std::int64_t W = std::min<std::int64_t>(display.width, I32_MAX);
  const std::int64_t H = std::min<std::int64_t>(display.height, I32_MAX);
  const std::int64_t l = r.x0, t = r.y0, rr = r.x1, b = r.y1;
  const std::int64_t w = std::max<std::int64_t>(rr - l, 0), h = std::max<std::int64_t>(b - t, 0);
  const bool turned = display.orientation % 2 == 1;
  // With an odd orientation the frame lies on its side relative to the window, so its width is the
  // window's height and the clamps below must use the swapped sides.
  const std::int64_t fw = turned ? H : W, fh = turned ? W : H;
  std::int64_t fx = l, fy = t, ex = w, ey = h;
  // An axis that runs backwards in the frame is measured from the region's far edge, as in W - rr,
  // because that edge becomes the near one there.
  switch (display.orientation & 3) {
    case 1: fx = t; fy = W - rr; ex = h; ey = w; break;
    case 2: fx = W - rr; fy = H - b; break;
    case 3: fx = H - b; fy = l; ex = h; ey = w; break;
    default: break;
  }
  // The origin is clamped before the size, so fw - x and fh - y cannot be negative and the casts
  // to unsigned below cannot wrap.
  const std::int64_t x = std::clamp<std::int64_t>(fx, 0, fw);
  const std::int64_t y = std::clamp<std::int64_t>(fy, 0, fh);
  return FrameRect{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                   static_cast<std::uint32_t>(std::min(ex, fw - x)), static_cast<std::uint32_t>(std::min(ey, fh - y))};
}

// Regions below the minimum side are skipped, so a position in the result can differ from the
// region's index in the selection.
std::vector<CaptureRegion> collect_capture_regions(const SelectionState& s, const DisplayInfo& display) {
  std::vector<CaptureRegion> out;
  for (std::size_t i = 0; i < s.regions.size(); ++i) {
    IRect r = s.regions[i].normalized();
    if (r.width() < MIN_REGION_SIDE || r.height() < MIN_REGION_SIDE) continue;
    CaptureRegion c;
    // The slot is looked up by selection index, not by output position. A region past the end of
    // held_slots keeps no slot, which makes crop_regions cut it from the frame.
    if (i < s.held_slots.size()) c.held_slot = s.held_slots[i];
    c.display = display;
    c.window_rect = SignedRect{r.x0, r.y0, to_i32(r.width()), to_i32(r.height())};
    // Desktop coordinates add the display's origin, which may be negative: a region at 100 on a
    // display that starts at -1920 lies at -1820.
    c.desktop_rect = SignedRect{to_i32(std::int64_t{r.x0} + display.x), to_i32(std::int64_t{r.y0} + display.y),
                                c.window_rect.width, c.window_rect.height};
    c.frame_rect = map_region_to_frame(r, display);
    out.push_back(std::move(c));
  }
  return out;
}

// Cuts the part of the rectangle that lies on the frame and fails when not even one pixel does.
// The crop fields of the result describe the area in frame pixels, while width and height are
// those of the upright picture, so the two pairs are swapped for odd orientations.
Result<RegionPicture, CaptureError> crop_frame_region(const CapturedFrame& frame, const FrameRect& req) {
  const auto tex = frame.pixel_size();
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{req.x} + req.width, I32_MAX);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{req.y} + req.height, I32_MAX);
  const std::int64_t x0 = req.x, y0 = req.y;
  // Signed on purpose: an origin beyond the frame's edge gives a negative extent, which the test
  // below rejects, where unsigned arithmetic would give a huge one.
  const std::int64_t cw = std::min<std::int64_t>(right, tex.width) - x0;
  const std::int64_t ch = std::min<std::int64_t>(bottom, tex.height) - y0;
  if (cw < 1 || ch < 1) {
    return tl::make_unexpected(CaptureError::crop_outside(frame.display.id, to_i32(req.x), to_i32(req.y), req.width,
                                                          req.height, tex.width, tex.height));
  }
  // Starts at the largest value and is replaced when stride times height fits in 64 bits, so a
  // product that would overflow fails the size test instead of passing with a small wrapped
  // number.
  std::uint64_t needed = std::numeric_limits<std::uint64_t>::max();
  if (tex.height == 0 || frame.stride <= needed / tex.height) needed = frame.stride * tex.height;
  if (frame.pixels.size() < needed) {
    return tl::make_unexpected(
        CaptureError::short_frame(frame.display.id, frame.pixels.size(), tex.height, frame.stride, needed));
  }
  const auto rot = frame.display.orientation & 3;
  const bool turned = rot % 2 == 1;
  RegionPicture pic;
  pic.display = frame.display;
  pic.crop_left = static_cast<std::uint32_t>(x0);
  pic.crop_top = static_cast<std::uint32_t>(y0);
  pic.crop_width = static_cast<std::uint32_t>(cw);
  pic.crop_height = static_cast<std::uint32_t>(ch);
  pic.width = static_cast<std::uint32_t>(turned ? ch : cw);
  pic.height = static_cast<std::uint32_t>(turned ? cw : ch);
  const std::uint64_t PW = pic.width, PH = pic.height;
  // Zero filled first because the copies below skip reads that would run past the buffer, and
  // those pixels then stay zero.
  pic.pixels.assign(PW * PH * 4, 0);
  const std::uint8_t* src = frame.pixels.data();
  const std::uint64_t len = frame.pixels.size();
  if (rot == 0) {
    for (std::uint64_t r = 0; r < PH; ++r) {
      std::uint64_t off = (static_cast<std::uint64_t>(y0) + r) * frame.stride + static_cast<std::uint64_t>(x0) * 4;
      // The size check above covers stride times height but not whether a row's pixels fit in the
      // stride, so the end of each copied row is tested as well.
      if (off + PW * 4 > len) continue;
      std::memcpy(pic.pixels.data() + r * PW * 4, src + off, PW * 4);
    }
    return pic;
  }
  // Walks the upright picture and looks up the source of each pixel, so every output pixel is
  // visited once. A crop 3 wide and 2 high becomes 2 wide and 3 high when turned; its top-left
  // pixel then comes from source (0, 1) for orientation 1 and from (2, 0) for orientation 3.
  for (std::uint64_t r = 0; r < PH; ++r) {
    for (std::uint64_t c = 0; c < PW; ++c) {
      std::uint64_t sx = 0, sy = 0;
      if (rot == 1) {
        sx = r;
        sy = PW - 1 - c;
      } else if (rot == 2) {
        sx = PW - 1 - c;
        sy = PH - 1 - r;
      } else {
        sx = PH - 1 - r;
        sy = c;
      }
      std::uint64_t off = (static_cast<std::uint64_t>(y0) + sy) * frame.stride + (static_cast<std::uint64_t>(x0) + sx) * 4;
      if (off + 4 > len) continue;
      std::memcpy(pic.pixels.data() + (r * PW + c) * 4, src + off, 4);
    }
  }
  return pic;
}

// Stops at the first region that fails and returns no pictures at all. Slots emptied before the
// failure stay empty, so held cannot be assumed unchanged after an error.
TextResult<CroppedRegions> crop_regions(const std::vector<CaptureRegion>& regions, const CapturedFrame& frame,
                                        std::vector<std::optional<RegionPicture>>& held) {
  CroppedRegions out;
  out.pictures.reserve(regions.size());
  for (const auto& region : regions) {
    if (region.held_slot) {
      std::size_t slot = *region.held_slot;
      // An emptied slot counts as lost, so two regions that name the same slot fail at the second
      // one.
      if (slot >= held.size() || !held[slot]) return fail(HELD_REGION_LOST);
      out.pictures.push_back(std::move(*held[slot]));
      // Moving the picture out leaves the optional engaged, so it must be reset for the slot to
      // read as empty.
      held[slot].reset();
      continue;
    }
    auto pic = crop_frame_region(frame, region.frame_rect);
    if (!pic) return fail("crop: " + message(pic.error()));
    // Recorded before the push, while the size still equals the position the new picture will get.
    out.fresh.push_back(out.pictures.size());
    out.pictures.push_back(std::move(*pic));
  }
  return out;
}

}  // namespace borvix::capture
