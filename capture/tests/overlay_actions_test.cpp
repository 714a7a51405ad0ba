/*
 * Plays key, pointer and focus events into an overlay over fake windows, pictures and platform,
 * and checks the ways a freeze ends: sending, copying, holding or dismissing. show_frame puts a
 * captured frame on its display, drags add regions, and a key or button turns them into outcomes,
 * which drain collects in order. Held regions outlive the freeze; the next show_frame either makes
 * them live again or keeps their old pixels in an atlas, depending on HeldState.
 */
#include <gtest/gtest.h>

#include "overlay_fakes.hpp"

namespace borvix::capture {
namespace {

using overlay_testing::black_frame;
using overlay_testing::display;
using overlay_testing::OverlayRig;
using overlay_testing::unique_frame;

const char* kBlackNotice =
    "The region you just captured came back black. DRM-protected content looks like this \xE2\x80\x94 nothing was "
    "sent and nothing was charged.";

template <class T>
const T* as(const OverlayOutcome& o) {
  // Null when the outcome is of another kind, so the result serves both as a check of the kind and
  // as access to the fields. The pointer refers into the drained vector.
  return std::get_if<T>(&o);
}

// The default display starts at 1920, 40 on the screen, so a region's window and screen
// coordinates differ and a missing offset would show.
struct Frozen : OverlayRig {
  DisplayInfo d;
  explicit Frozen(DisplayInfo disp = display(7, 1920, 1080, 1920, 40), bool black = false)
      : OverlayRig({disp}), d(disp) {
    // The bool picks the starting tier, false for Fast and true for Best. EXPECT is used because
    // gtest's ASSERT macros do not compile in a constructor.
    auto shown = overlay->show_frame(black ? black_frame(d) : unique_frame(d), false, HeldState::None);
    EXPECT_TRUE(shown) << (shown ? "" : message(shown.error()));
  }
};

TEST(OverlayActions, EnterSendsTheRegionWithTheTrimmedQuestion) {
  Frozen r;
  r.drag(100, 50, 400, 250);
  r.type("  why?");
  r.mods(true, false);
  r.key(OverlayKey::Enter);  // Shift+Enter: a line feed in the prompt
  r.mods(false, false);
  r.key(OverlayKey::Enter);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);
  const auto* sent = as<out::Submitted>(out[0]);
  ASSERT_TRUE(sent);
  const auto& s = *sent->submission;
  EXPECT_EQ(s.question, "why?");
  // The drag from 100, 50 to 400, 250 is 300 by 200, and the display's origin is added: 2020, 90
  // on the screen.
  EXPECT_EQ(s.rect, (ScreenRect{1920 + 100, 40 + 50, 300, 200}));
  EXPECT_EQ(s.tier, Tier::Fast);
  EXPECT_EQ(s.picture.width, 300u);
  EXPECT_EQ(s.picture.height, 200u);
  EXPECT_FALSE(s.picture.bytes.empty());
  EXPECT_FALSE(r.overlay->is_shown());
  EXPECT_FALSE(r.overlay->frozen());
  EXPECT_FALSE(r.platform->grabbed);
}

TEST(OverlayActions, ABlankPromptSendsNoQuestionAndTheOldestRegionPlacesThePanel) {
  Frozen r;
  r.drag(500, 500, 600, 600);
  r.mods(true, false);
  r.drag(10, 10, 110, 60);  // Shift: a second region, now focused
  r.mods(false, false);
  r.view().view.prompt.text = " \n\n ";
  r.key(OverlayKey::NumpadEnter);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);
  const auto* sent = as<out::Submitted>(out[0]);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(sent->submission->question);
  // The oldest region starts at 500, 500 and gives 2420, 540; the focused one would have given
  // 1930, 50.
  EXPECT_EQ(sent->submission->rect, (ScreenRect{1920 + 500, 40 + 500, 100, 100}));
}

TEST(OverlayActions, ABlackRegionIsRefusedBeforeEncoding) {
  Frozen r(display(7, 800, 600), /*black=*/true);
  r.state.panel_hidden = true;
  r.drag(10, 10, 310, 210);
  r.key(OverlayKey::Enter);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);  // no RestorePanel: the failure brings the panel back itself
  ASSERT_TRUE(as<out::OverlayFailed>(out[0]));
  EXPECT_EQ(as<out::OverlayFailed>(out[0])->text, kBlackNotice);
  EXPECT_FALSE(r.state.panel_hidden);
  EXPECT_FALSE(r.overlay->is_shown());
}

TEST(OverlayActions, OneBlackRegionBesideAnotherStillSends) {
  auto d = display(7, 800, 600);
  OverlayRig r({d});
  auto frame = unique_frame(d);
  // Clears 400 bytes, 100 pixels of four bytes, at the start of the first 100 rows, so the region
  // drawn at 0, 0 is wholly black while the second is not.
  for (std::uint32_t y = 0; y < 100; ++y) std::fill_n(frame.pixels.begin() + y * frame.stride, 400, 0);
  ASSERT_TRUE(r.overlay->show_frame(std::move(frame), true, HeldState::None));
  r.drag(0, 0, 100, 100);  // black corner (alpha 0 counts as black too)
  r.mods(true, false);
  r.drag(200, 200, 300, 300);
  // Shift is still down, but nothing was typed and the prompt has no focus, so Enter sends instead
  // of adding a line feed.
  r.key(OverlayKey::Enter);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);
  const auto* sent = as<out::Submitted>(out[0]);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->submission->tier, Tier::Best);
  EXPECT_GT(sent->submission->picture.height, 200u);  // both regions composed into one picture
}

TEST(OverlayActions, SendRefusesRegionsFromAnotherDisplay) {
  auto a = display(7, 800, 600), b = display(8, 800, 600, 800, 0);
  OverlayRig r({a, b});
  ASSERT_TRUE(r.overlay->show_frame(unique_frame(a), false, HeldState::None));
  // The frame went to display 7 alone, so the window of display 8 gets its bounds by hand for the
  // drag to have room.
  r.view(8).view.selection.bounds = {800, 600};
  r.drag(10, 10, 200, 200, /*id=*/8);
  r.event(ev::Key{OverlayKey::Enter, true, {}}, 8);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(as<out::OverlayFailed>(out[0])->text, "selections spanning two monitors are not supported yet");
}

TEST(OverlayActions, CopyNumbersRegionsOnlyWhenAskedAndNeverRefusesBlack) {
  for (bool numbers : {false, true}) {
    Frozen r(display(7, 800, 600), /*black=*/true);
    r.state.number_copies = numbers;
    r.drag(10, 10, 110, 110);
    r.mods(true, false);
    r.drag(200, 200, 300, 300);
    r.mods(false, true);
    r.key(OverlayKey::C, "\x03");
    EXPECT_TRUE(r.drain().empty());  // a successful copy sends nothing
    ASSERT_EQ(r.pictures->copies.size(), 1u);
    const auto& c = r.pictures->copies[0];
    bool has_light_pixels = false;
    // The frame is black, so bytes above 200 can come only from the drawn numbers. The step of
    // four looks at one pixel at a time.
    for (std::size_t i = 0; i < c.pixels.size(); i += 4) has_light_pixels |= c.pixels[i] > 200 && c.pixels[i + 1] > 200;
    EXPECT_EQ(has_light_pixels, numbers);
    EXPECT_FALSE(r.overlay->frozen());
  }
}

TEST(OverlayActions, CopyWithTheButtonRestoresAHiddenPanelAndReportsRefusals) {
  Frozen r(display(7, 800, 600));
  r.state.panel_hidden = true;
  r.pictures->refusal = "clipboard: busy";
  r.drag(300, 100, 500, 200);
  auto lay = r.overlay->layout(r.view());
  ASSERT_TRUE(lay);
  r.move(lay->copy_button.left + 2, lay->copy_button.top + 2);
  r.press();
  auto out = r.drain();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(as<out::CopyFailed>(out[0])->text, "clipboard: busy");
  // The panel comes back after a refused copy too, and after the report of it. A press was enough
  // to copy; no release was sent.
  EXPECT_TRUE(as<out::RestorePanel>(out[1]));
}

TEST(OverlayActions, HeldRegionsComeBackAtTheNextFreezeAndSendTheirOwnPixels) {
  auto d = display(7, 800, 600);
  OverlayRig r({d});
  ASSERT_TRUE(r.overlay->show_frame(unique_frame(d), false, HeldState::None));
  r.drag(10, 10, 110, 60);
  r.mods(true, false);
  r.drag(200, 200, 260, 300);
  r.mods(false, true);
  r.key(OverlayKey::P, "\x10");
  EXPECT_TRUE(r.drain().empty());
  EXPECT_TRUE(r.overlay->closing());
  r.event(ev::Focused{false});  // the focus loss of hiding does not dismiss
  EXPECT_TRUE(r.drain().empty());
  ASSERT_EQ(r.overlay->held_regions().size(), 2u);
  ASSERT_TRUE(r.overlay->held_fingerprint());

  // The new frame is wholly black, and black regions are refused at sending, so the Submitted
  // below proves that the held pixels are used and not this frame.
  ASSERT_TRUE(r.overlay->show_frame(black_frame(d), false, HeldState::Changed));
  EXPECT_FALSE(r.overlay->closing());
  const auto& sel = r.view().view.selection;
  EXPECT_EQ(sel.regions.size(), 2u);
  EXPECT_EQ(sel.held, 2u);
  EXPECT_EQ(sel.focused, 1u);
  EXPECT_EQ(sel.drag.kind, DragKind::Settled);
  EXPECT_EQ(r.windows->held_uploads, 2u);
  r.mods(false, false);
  r.key(OverlayKey::Enter);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(as<out::Submitted>(out[0])) << as<out::OverlayFailed>(out[0])->text;
  EXPECT_TRUE(r.overlay->held_regions().empty());
}

TEST(OverlayActions, HeldRegionsOverAnUnchangedDesktopBecomeLive) {
  auto d = display(7, 800, 600);
  OverlayRig r({d});
  ASSERT_TRUE(r.overlay->show_frame(unique_frame(d), false, HeldState::None));
  r.drag(10, 10, 110, 60);
  r.mods(false, true);
  r.key(OverlayKey::P);
  ASSERT_TRUE(r.overlay->show_frame(unique_frame(d), true, HeldState::Unchanged));
  EXPECT_EQ(r.view().view.selection.regions.size(), 1u);
  // Nothing on the desktop changed, so the held pictures equal the new frame: the region stays but
  // counts as an ordinary one, and no atlas is uploaded.
  EXPECT_EQ(r.view().view.selection.held, 0u);
  EXPECT_EQ(r.windows->held_uploads, 0u);
  EXPECT_EQ(r.view().view.tier, Tier::Best);
}

TEST(OverlayActions, HoldingNothingEndsTheFreezeSilently) {
  Frozen r;
  r.state.panel_hidden = true;
  r.mods(false, true);
  // No region was drawn, so there is nothing to keep; the freeze ends without Dismissed, and
  // RestorePanel comes because the panel was hidden.
  r.key(OverlayKey::P);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(as<out::RestorePanel>(out[0]));
  EXPECT_TRUE(r.overlay->held_regions().empty());
  EXPECT_FALSE(r.overlay->is_shown());
}

TEST(OverlayActions, EscapeClosesTheMenuThenUnfocusesThePromptThenDismisses) {
  Frozen r;
  r.state.panel_hidden = true;
  r.drag(100, 100, 400, 300);
  r.type("hi");
  // Opened directly in the state, so that menu, prompt focus and freeze are all there for three
  // presses of Escape to undo one at a time.
  r.view().view.tier_menu_open = true;
  r.key(OverlayKey::Escape);
  EXPECT_FALSE(r.view().view.tier_menu_open);
  EXPECT_TRUE(r.view().view.prompt.focused);
  r.key(OverlayKey::Escape);
  EXPECT_FALSE(r.view().view.prompt.focused);
  EXPECT_TRUE(r.drain().empty());
  r.key(OverlayKey::Escape);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(as<out::RestorePanel>(out[0]));
  EXPECT_TRUE(as<out::Dismissed>(out[1]));
  EXPECT_FALSE(r.overlay->frozen());
  EXPECT_FALSE(r.overlay->is_shown());
}

TEST(OverlayActions, FocusLossDismissesUnlessAHoldIsHiding) {
  Frozen r;
  r.event(ev::Focused{true});
  EXPECT_TRUE(r.drain().empty());
  r.event(ev::Focused{false});
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(as<out::Dismissed>(out[0]));
}

TEST(OverlayActions, ShowFrameRefusesFramesThatDoNotFitTheWindow) {
  auto d = display(7, 100, 100);
  OverlayRig r({d});
  auto wrong = unique_frame(display(7, 100, 100, 0, 0, 1));
  // The pixels remain those of a 100 by 100 frame; just the display record is swapped and widened
  // to 120, so it no longer matches the window made from d.
  wrong.display = display(7, 100, 100, 0, 0, 0);
  wrong.display.width = 120;
  auto mismatch = r.overlay->show_frame(wrong, false, HeldState::None);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(message(mismatch.error()), "overlay frame upload: display 7: frame is 120x100 but the overlay texture is 100x100");
  CapturedFrame short_frame;
  short_frame.display = d;
  short_frame.stride = 400;
  short_frame.pixels.assign(39999, 0);
  auto too_short = r.overlay->show_frame(short_frame, false, HeldState::None);
  ASSERT_FALSE(too_short);
  EXPECT_EQ(too_short.error().text, "frame is 39999 bytes but 100x100 at stride 400 needs 40000");
  EXPECT_EQ(r.overlay->show_frame(unique_frame(display(9, 10, 10)), false, HeldState::None).error().kind,
            CaptureErrorKind::NoSuchDisplay);
  EXPECT_FALSE(r.overlay->is_shown());
}

// Freezes, draws regions of 300 x 200, 100 x 400 and 50 x 50, and holds them.
void hold_three_regions(OverlayRig& r, const DisplayInfo& d) {
  ASSERT_TRUE(r.overlay->show_frame(unique_frame(d), false, HeldState::None));
  r.drag(0, 0, 300, 200);
  r.mods(true, false);
  r.drag(400, 0, 500, 400);
  r.drag(600, 0, 650, 50);
  r.mods(false, true);
  r.key(OverlayKey::P);
}

TEST(OverlayActions, ThreeHeldPicturesShareATwoColumnAtlas) {
  auto d = display(7, 1920, 1080);
  OverlayRig r({d});
  hold_three_regions(r, d);
  ASSERT_EQ(r.overlay->held_regions().size(), 3u);
  ASSERT_TRUE(r.overlay->show_frame(unique_frame(d), false, HeldState::Changed));
  // The cells are as wide as the widest picture and as high as the tallest, 300 by 400. Two
  // columns and two rows make 600 by 800, and the third picture starts the second row at 0, 400.
  EXPECT_EQ(r.windows->held_width, 600u);
  EXPECT_EQ(r.windows->held_height, 800u);
  r.overlay->about_to_wait();
  r.view().view.needs_redraw = true;
  r.overlay->about_to_wait();
  EXPECT_EQ(r.windows->last_scene.held_count, 3u);
  EXPECT_EQ(r.windows->last_scene.held_sources[2], (render::Vec4{0, 400, 50, 50}));
  EXPECT_EQ(r.windows->last_scene.held_atlas_size, (render::Vec4{600, 800, 0, 0}));
}

TEST(OverlayActions, AHeldAtlasPastTheTextureLimitIsShrunkToFit) {
  auto d = display(7, 1920, 1080);
  OverlayRig r({d});
  r.windows->texture_limit = 500;
  hold_three_regions(r, d);
  ASSERT_TRUE(r.overlay->show_frame(unique_frame(d), false, HeldState::Changed));
  // 600 x 800 at 500 / 800: every picture shrunk by 0.625, laid out again.
  EXPECT_EQ(r.windows->held_width, 374u);
  EXPECT_EQ(r.windows->held_height, 500u);
  using Size = std::array<std::uint32_t, 2>;
  // Sides are rounded down picture by picture: 300 gives 187.5 and then 187, 100 gives 62, 50
  // gives 31. The layout then uses cells of 187 by 250, so the atlas is 374 wide, not 600 x 0.625
  // = 375.
  EXPECT_EQ(r.windows->held_picture_sizes, (std::vector<Size>{{187, 125}, {62, 250}, {31, 31}}));
  r.view().view.needs_redraw = true;
  r.overlay->about_to_wait();
  EXPECT_EQ(r.windows->last_scene.held_count, 3u);
  EXPECT_EQ(r.windows->last_scene.held_sources[2], (render::Vec4{0, 250, 31, 31}));
  // The third value is the shrink factor, which is 0 in the scene of an atlas that needed none.
  EXPECT_EQ(r.windows->last_scene.held_atlas_size, (render::Vec4{374, 500, 0.625f, 0}));
  // Sending still takes the held regions' own pixels, not the shrunk copies.
  r.mods(false, false);
  r.key(OverlayKey::Enter);
  auto out = r.drain();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(as<out::Submitted>(out[0])) << as<out::OverlayFailed>(out[0])->text;
}

TEST(OverlayActions, ADrawingFailureRestoresThePanelAndKeepsTheOverlay) {
  Frozen r;
  r.state.panel_hidden = true;
  // Turned on after the frame is shown, so that the failure falls in about_to_wait.
  r.windows->fail_draw = true;
  r.drag(10, 10, 100, 100);
  r.overlay->about_to_wait();
  auto out = r.drain();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(as<out::RestorePanel>(out[0]));
  EXPECT_EQ(as<out::OverlayFailed>(out[1])->text, "overlay: overlay surface: lost");
  EXPECT_TRUE(r.overlay->is_shown());
}

}  // namespace
}  // namespace borvix::capture
