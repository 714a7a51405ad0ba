/*
 * Checks how a region selected on a window becomes a picture cut from the captured frame.
 * map_region_to_frame turns window coordinates into frame coordinates, crop_frame_region cuts that
 * rectangle and turns it upright, and crop_regions does this for a list in which some pictures
 * were taken earlier and wait in slots. The frames come from unique_frame, so source_of can read
 * from a picture's pixel where in the frame it came from. Tests can then compare positions instead
 * of whole images.
 */
#include <gtest/gtest.h>

#include "overlay/region_capture.hpp"
#include "overlay/selection_model.hpp"
#include "overlay_fakes.hpp"

namespace borvix::capture {
namespace {

using overlay_testing::display;
using overlay_testing::unique_frame;

// The frame pixel (x, y) that unique_frame wrote into picture pixel (c, r).
std::pair<std::uint32_t, std::uint32_t> source_of(const RegionPicture& pic, std::uint32_t c, std::uint32_t r) {
  // Rows are taken as tightly packed, so this also shows that the crop leaves the frame's padding
  // behind.
  const auto* p = pic.pixels.data() + (std::size_t{r} * pic.width + c) * 4;
  // Undoes the packing of unique_frame: the third byte gives the upper four bits of x and of y.
  std::uint32_t x = p[0] | ((p[2] & 0x0F) << 8);
  std::uint32_t y = p[1] | ((p[2] >> 4) << 8);
  return {x, y};
}

TEST(OverlayRegionCapture, RotationMapsWindowRegionsOntoTheFrame) {
  // Window 400 x 300 (desktop orientation); region (10, 20, 110, 70).
  struct Case {
    std::uint8_t rotation;
    FrameRect expected;
  } cases[] = {
      {0, {10, 20, 100, 50}},
      {1, {20, 400 - 110, 50, 100}},
      {2, {400 - 110, 300 - 70, 100, 50}},
      {3, {300 - 70, 10, 50, 100}},
  };
  // In case 1 window point (dx, dy) lies at frame (dy, 399 - dx). Columns 10 to 109 become rows
  // 389 down to 290, so the rectangle starts at (20, 290) with width and height swapped.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.rotation));
    EXPECT_EQ(map_region_to_frame(IRect{10, 20, 110, 70}, display(1, 400, 300, 0, 0, c.rotation)), c.expected);
  }
  // Regions overhanging the window are cut to the frame.
  EXPECT_EQ(map_region_to_frame(IRect{350, 250, 450, 350}, display(1, 400, 300)), (FrameRect{350, 250, 50, 50}));
}

TEST(OverlayRegionCapture, CroppedPicturesComeBackUprightForEveryRotation) {
  for (std::uint8_t rot = 0; rot < 4; ++rot) {
    SCOPED_TRACE(int(rot));
    auto d = display(3, 400, 300, 0, 0, rot);
    auto frame = unique_frame(d, /*padding=*/12);
    const IRect region{10, 20, 110, 70};
    // The crop receives no rotation argument, so it has to take the rotation from the frame's own
    // display.
    auto pic = crop_frame_region(frame, map_region_to_frame(region, d));
    ASSERT_TRUE(pic) << message(pic.error());
    ASSERT_EQ(pic->width, 100u);  // as wide as the region, whatever the rotation
    ASSERT_EQ(pic->height, 50u);
    // The picture's top-left corner is the desktop's (10, 20): in the frame that is:
    const std::uint32_t W = 400, H = 300;
    auto frame_of = [&](std::uint32_t dx, std::uint32_t dy) -> std::pair<std::uint32_t, std::uint32_t> {
      switch (rot) {
        case 1: return {dy, W - 1 - dx};
        case 2: return {W - 1 - dx, H - 1 - dy};
        case 3: return {H - 1 - dy, dx};
        default: return {dx, dy};
      }
    };
    // The four corners reveal a mirrored or shifted picture, and the inner point a wrong order
    // between them.
    for (auto [c, r] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {99, 0}, {0, 49}, {99, 49}, {37, 21}}) {
      EXPECT_EQ(source_of(*pic, c, r), frame_of(10 + c, 20 + r)) << c << "," << r;
    }
  }
}

TEST(OverlayRegionCapture, CropRefusesRectanglesOutsideAndShortFrames) {
  auto d = display(3, 400, 300);
  auto frame = unique_frame(d);
  auto outside = crop_frame_region(frame, FrameRect{500, 10, 20, 20});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, CaptureErrorKind::CropOutside);
  // The rectangle starts inside but runs 10 px past both edges, so it is cut to 10 x 10 instead of
  // refused.
  auto straddle = crop_frame_region(frame, FrameRect{390, 290, 20, 20});
  ASSERT_TRUE(straddle);
  EXPECT_EQ(straddle->width, 10u);
  EXPECT_EQ(straddle->height, 10u);
  // The missing byte is far from the requested corner, yet the crop fails: the whole frame of
  // 480000 bytes is required.
  frame.pixels.resize(frame.pixels.size() - 1);
  auto short_frame = crop_frame_region(frame, FrameRect{0, 0, 10, 10});
  ASSERT_FALSE(short_frame);
  EXPECT_EQ(short_frame.error().kind, CaptureErrorKind::ShortFrame);
  EXPECT_EQ(short_frame.error().needed, 400u * 4 * 300);
}

TEST(OverlayRegionCapture, CollectedRegionsCarryDesktopRectsAndHeldSlots) {
  auto d = display(9, 1000, 800, 1920, 0);
  auto s = make_selection(1000, 800, 1.0, 1.0f);
  // The third region has its corners in reverse order, as after a drag up and to the left. It must
  // come out normalised to (200, 100) with size 100 x 100.
  s.regions = {IRect{10, 10, 110, 60}, IRect{0, 0, 5, 50}, IRect{300, 200, 200, 100}};
  // The first region is a held one, and its picture is in slot 2. The others have no slot and need
  // fresh pixels.
  s.held = 1;
  s.held_slots = {2};
  auto regions = collect_capture_regions(s, d);
  ASSERT_EQ(regions.size(), 2u);  // the 5 px wide one is dropped
  EXPECT_EQ(regions[0].held_slot, 2u);
  EXPECT_EQ(regions[0].desktop_rect, (SignedRect{1930, 10, 100, 50}));
  EXPECT_FALSE(regions[1].held_slot);
  EXPECT_EQ(regions[1].window_rect, (SignedRect{200, 100, 100, 100}));
}

TEST(OverlayRegionCapture, CropRegionsTakesHeldPicturesOnce) {
  auto d = display(3, 400, 300);
  auto frame = unique_frame(d);
  CaptureRegion fresh{std::nullopt, d, {0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 20, 20}};
  // The rectangles can stay empty because the picture comes from slot 0.
  CaptureRegion held{0, d, {}, {}, {}};
  std::vector<std::optional<RegionPicture>> pictures(1);
  pictures[0] = RegionPicture{{1, 2, 3, 4}, d, 0, 0, 1, 1, 1, 1};
  auto out = crop_regions({fresh, held, fresh}, frame, pictures);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pictures.size(), 3u);
  // The positions refer to the output list, which keeps the order of the input.
  EXPECT_EQ(out->fresh, (std::vector<std::size_t>{0, 2}));
  EXPECT_FALSE(pictures[0]);

  pictures[0] = RegionPicture{{1, 2, 3, 4}, d, 0, 0, 1, 1, 1, 1};
  // Taking a picture empties its slot, so the second region naming slot 0 finds nothing and the
  // whole call fails.
  auto twice = crop_regions({held, held}, frame, pictures);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), HELD_REGION_LOST);
}

}  // namespace
}  // namespace borvix::capture
