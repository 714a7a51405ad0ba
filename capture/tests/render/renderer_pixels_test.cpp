// The renderer drawn offscreen (surfaceless EGL into a framebuffer) and read
// back, against the C++ reading of the two programs.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>

#include "backdrop_reference.hpp"
#include "borvix/capture/render/overlay_renderer.hpp"
#include "render/gpu_resources.hpp"

namespace borvix::capture::render {
namespace {

using testing::Image;
using testing::Rgb;

// Scene coordinates, pixel counts and the sizes in the expected error texts all assume this window
// size.
constexpr std::uint32_t W = 320, H = 200;

DisplayInfo test_display(std::uint32_t id = 7, std::uint32_t w = W, std::uint32_t h = H) {
  DisplayInfo d;
  d.width = w;
  d.height = h;
  d.id = id;
  d.primary = true;
  return d;
}

// Each channel mixes x, y and the seed in its own way and wraps at 256, so swapped channels,
// shifted rows or another seed's picture show up as wrong values.
Image patterned(std::uint32_t w, std::uint32_t h, int seed) {
  Image img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.bgra[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7 + y * 3 + seed);
      p[1] = static_cast<std::uint8_t>((x ^ y) + seed * 5);
      p[2] = static_cast<std::uint8_t>(x * y + seed * 11);
      p[3] = 0;  // X servers leave the fourth byte 0
    }
  }
  return img;
}

// One renderer serves the whole suite, and SetUp puts back the held picture, the frame and the
// text that a test may have changed. The glyph atlas size is not reset, so tests ask font() for
// it. A test fills an OverlayScene, draws it, and compares the pixels with reference() through
// expect_close or with the uploaded bytes.
class RendererPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto backend = make_offscreen_backend();
    ASSERT_TRUE(backend) << message(backend.error());
    auto built = OverlayRenderer::build(std::move(*backend), {test_display()});
    ASSERT_TRUE(built) << message(built.error());
    // Ownership passes to the raw static pointer, which TearDownTestSuite deletes. If an assertion
    // above fails, it stays null and SetUp stops each test.
    renderer_ = std::move(*built).release();
  }
  static void TearDownTestSuite() {
    delete renderer_;
    renderer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(renderer_, nullptr);
    renderer_->use_held_placeholder();
    frame_ = patterned(W, H, 0);
    // Some tests release or replace the frame, so it is uploaded afresh each time.
    ASSERT_TRUE(renderer_->upload_frame(window(), frame_.bgra, W * 4, W, H));
    renderer_->write_text(window(), {});
  }

  DisplayWindow& window() { return renderer_->windows.front(); }

  // Writes the uniforms but not the text, which stays as last written; after SetUp that is none.
  std::vector<std::uint8_t> draw(const OverlayScene& scene) {
    renderer_->write_overlay_uniforms(window(), scene);
    auto drawn = renderer_->draw_overlay(window());
    // ASSERT_* needs a function returning void, so a failed draw is recorded here and the read
    // goes on.
    EXPECT_TRUE(drawn) << message(drawn.error());
    return read_offscreen_pixels(*window().window);
  }

  static std::vector<float> reference(const OverlayScene& scene, const Image& frame, const Image& held) {
    // Rotation 0 is the one case the reference covers, and the loop assumes a W by H window; the
    // rotation test works out its texels itself.
    const Uniforms u = pack_overlay_uniforms(scene, 0);
    std::vector<float> out(static_cast<std::size_t>(W) * H * 3);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        Rgb c = testing::reference_backdrop(u, frame, held, x, y);
        std::copy(c.begin(), c.end(), out.begin() + static_cast<std::ptrdiff_t>((y * W + x) * 3));
      }
    return out;
  }

  // Every pixel within `tolerance` levels of the reference, and opaque.
  static void expect_close(const std::vector<std::uint8_t>& rgba, const std::vector<float>& ref, int tolerance) {
    // All channels are checked and mismatches counted, but just the first is described. The
    // reference stays unrounded, so one level of tolerance leaves room for rounding to bytes.
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(W) * H * 4);
    int bad = 0;
    std::string first;
    for (std::uint32_t i = 0; i < W * H; ++i) {
      for (int c = 0; c < 3; ++c) {
        const float want = std::clamp(ref[i * 3 + c], 0.0f, 1.0f) * 255.0f;
        if (std::fabs(rgba[i * 4 + c] - want) > tolerance) {
          if (bad++ == 0)
            first = fmt::format("pixel ({}, {}) channel {}: got {}, want {:.2f}", i % W, i / W, c, rgba[i * 4 + c], want);
        }
      }
      // bad++ runs only when alpha is not 255, so opaque pixels do not count.
      if (rgba[i * 4 + 3] != 255 && bad++ == 0) first = fmt::format("pixel ({}, {}) not opaque", i % W, i / W);
    }
    EXPECT_EQ(bad, 0) << first;
  }

  // Passed as the held picture for scenes that hold nothing; the reference reads it only for
  // pixels inside a held region.
  static Image placeholder() { return Image{1, 1, {0, 0, 0, 255}}; }

  // Holds one picture, at the atlas's origin, as the only held region.
  static OverlayScene holding(const Image& held, float shrunk) {
    std::array<Vec4, 4> sources{Vec4{0, 0, float(held.width), float(held.height)}, Vec4{}, Vec4{}, Vec4{}};
    HeldPiece piece{held.bgra, held.width, held.height, 0, 0};
    renderer_->use_held_atlas(held.width, held.height, {&piece, 1});
    OverlayScene s;
    // Makes regions[0] the held one; the caller still sets region_count and the rectangles.
    s.held_count = 1;
    s.held_sources = sources;
    // The third value is the atlas scale; the reference reads 0 as unscaled.
    s.held_atlas_size = {float(held.width), float(held.height), shrunk, 0};
    return s;
  }

  static OverlayRenderer* renderer_;
  Image frame_;
};
OverlayRenderer* RendererPixels::renderer_ = nullptr;

TEST_F(RendererPixels, WarmUpLeavesNothingFrozenAndDimsTheFrame) {
  OverlayBackend& backend = renderer_->backend();
  (void)backend;
  // A second window with its own id and size, on the same renderer, that has had no upload.
  auto fresh = renderer_->create_display_window(test_display(9, 64, 32));
  ASSERT_TRUE(fresh) << message(fresh.error());
  EXPECT_EQ(fresh->frozen, nullptr);
  EXPECT_EQ(fresh->glyph_count, 0u);
  // Without a frozen frame the window is only cleared to black.
  ASSERT_TRUE(renderer_->draw_overlay(*fresh));
  // Colour bytes are 0 after the black clear; 255 is let through for alpha.
  for (std::uint8_t v : read_offscreen_pixels(*fresh->window)) ASSERT_TRUE(v == 0 || v == 255);

  OverlayScene warm = warm_up_scene();
  expect_close(draw(warm), reference(warm, frame_, placeholder()), 1);
}

// The next capture reuses the released frame's texture: an empty frame must
// come out black and a new upload must show only the new pixels.
TEST_F(RendererPixels, AReleasedFrameLeavesNothingInTheNext) {
  OverlayScene s;
  s.dim = 1.0f;
  renderer_->release_frame(window());
  EXPECT_EQ(window().frozen, nullptr);
  // No upload comes between, so the draw shows whatever the texture was left with.
  renderer_->create_frame_bind_group(window());
  auto px = draw(s);
  for (std::uint32_t i = 0; i < W * H; ++i) {
    ASSERT_EQ(px[i * 4 + 0], 0) << i;
    ASSERT_EQ(px[i * 4 + 1], 0) << i;
    ASSERT_EQ(px[i * 4 + 2], 0) << i;
  }

  renderer_->release_frame(window());
  // Seed 3 shifts every channel of every pixel away from its value in frame_, so a leftover pixel
  // cannot pass for a new one.
  const Image next = patterned(W, H, 3);
  ASSERT_TRUE(renderer_->upload_frame(window(), next.bgra, W * 4, W, H));
  px = draw(s);
  for (std::uint32_t i = 0; i < W * H; ++i) {
    // Read back as RGBA, uploaded as BGRA: red and blue trade places.
    ASSERT_EQ(px[i * 4 + 0], next.bgra[i * 4 + 2]) << i;
    ASSERT_EQ(px[i * 4 + 1], next.bgra[i * 4 + 1]) << i;
    ASSERT_EQ(px[i * 4 + 2], next.bgra[i * 4 + 0]) << i;
  }
}

TEST_F(RendererPixels, UndimmedPixelsPassThroughExactly) {
  OverlayScene s;
  s.dim = 1.0f;
  auto px = draw(s);
  for (std::uint32_t i = 0; i < W * H; ++i) {
    ASSERT_EQ(px[i * 4 + 0], frame_.bgra[i * 4 + 2]) << i;
    ASSERT_EQ(px[i * 4 + 1], frame_.bgra[i * 4 + 1]) << i;
    ASSERT_EQ(px[i * 4 + 2], frame_.bgra[i * 4 + 0]) << i;
    // The pattern's fourth byte is 0, so the opaque alpha has to come from the renderer.
    ASSERT_EQ(px[i * 4 + 3], 255) << i;
  }
}

TEST_F(RendererPixels, RegionsBordersHandlesAndChips) {
  OverlayScene s;
  s.region_count = 2;
  s.regions = {Rect{20, 20, 150, 120}, Rect{140, 60, 300, 180}, Rect{}, Rect{}};  // overlapping
  s.region_badges = {Rect{24, 24, 44, 44}, Rect{144, 64, 164, 84}, Rect{}, Rect{}};
  s.region_closes = {Rect{126, 24, 146, 44}, Rect{276, 64, 296, 84}, Rect{}, Rect{}};
  s.focused_index = 1;
  // Handles are drawn around this rect, not looked up by the focused index, so the two have to
  // agree.
  s.focused_selection = s.regions[1];
  s.border_width = 2;
  s.handle_half_size = 5;
  s.show_handles = true;
  // Index 3 is the right midpoint, drawn lighter than the other handles.
  s.hovered_handle = 3;
  s.cursor_viewport = {10, 10, W, H};
  auto px = draw(s);
  expect_close(px, reference(s, frame_, placeholder()), 2);
  // Inside the first region and on the second one's border: its own pixels.
  const std::size_t i = (70 * W + 139) * 4;
  // Centre 139.5 is left of the second region's edge at 140, within its border of 2, but inside
  // the first region, where no border is painted.
  EXPECT_EQ(px[i], frame_.bgra[(70 * W + 139) * 4 + 2]);
}

TEST_F(RendererPixels, SmallSelectionShowsCornerHandlesOnly) {
  OverlayScene s;
  s.region_count = 1;
  s.regions[0] = Rect{100, 50, 130, 140};  // 30 wide: no top/bottom midpoints at half size 5
  s.focused_selection = s.regions[0];
  s.border_width = 2;
  s.handle_half_size = 5;
  s.show_handles = true;
  auto px = draw(s);
  expect_close(px, reference(s, frame_, placeholder()), 2);
  auto accent_at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (y * W + x) * 4;
    return std::abs(px[i] - 33) <= 1 && std::abs(px[i + 1] - 201) <= 1 && std::abs(px[i + 2] - 240) <= 1;
  };
  EXPECT_TRUE(accent_at(100, 50));   // corner handle centre
  EXPECT_FALSE(accent_at(115, 50));  // no top midpoint
  EXPECT_TRUE(accent_at(130, 95));   // the right midpoint stays: 90 tall
}

TEST_F(RendererPixels, HeldRegionsDrawTheirOwnPixels) {
  // 60 by 50 texels for an 80 by 60 region: the rest repeats the last column and row.
  Image held = patterned(60, 50, 99);
  OverlayScene s = holding(held, 0);
  s.region_count = 2;
  s.regions = {Rect{30, 30, 110, 90}, Rect{180, 40, 260, 160}, Rect{}, Rect{}};  // held one larger than its pixels
  s.focused_index = 1;
  s.focused_selection = s.regions[1];
  for (float border : {2.0f, 6.0f}) {  // a held border reaches twice as far
    s.border_width = border;
    // The handles grow with the border: at border 6 the half size is 15, so midpoints need a side
    // over 90 and the 80 wide region loses its top and bottom ones.
    s.handle_half_size = border * 2.5f;
    s.show_handles = true;
    expect_close(draw(s), reference(s, frame_, held), 2);
  }
  // A region running off the window's edges.
  s.regions[1] = Rect{250, -20, 340, 230};
  // A copy, so it has to follow the changed region by hand.
  s.focused_selection = s.regions[1];
  expect_close(draw(s), reference(s, frame_, held), 2);
}

TEST_F(RendererPixels, AHeldAtlasShrunkToFitIsReadAtItsScale) {
  // An 80 x 60 region held as 40 x 30 texels: the atlas was halved to fit.
  Image held = patterned(40, 30, 42);
  OverlayScene s = holding(held, 0.5f);
  s.region_count = 1;
  s.regions = {Rect{30, 30, 110, 90}, Rect{}, Rect{}, Rect{}};
  s.border_width = 2;
  const auto px = draw(s);
  expect_close(px, reference(s, frame_, held), 2);
  // The region's middle shows the atlas's middle, not its clamped far corner.
  const std::size_t i = (59 * W + 69) * 4;
  // Pixel (69, 59) lies 39.5 and 29.5 into the region; halved and cut, that is texel (19, 14).
  // Read without the scale it would be (39, 29), the last texel.
  const std::size_t t = (14 * 40 + 19) * 4;
  EXPECT_EQ(px[i + 0], held.bgra[t + 2]);
  EXPECT_EQ(px[i + 2], held.bgra[t + 0]);
}

TEST_F(RendererPixels, NothingHeldShowsTheFrozenFrameNotThePlaceholder) {
  OverlayScene s;
  s.region_count = 1;
  s.regions[0] = Rect{40, 40, 200, 150};
  s.dim = 0.4f;
  auto px = draw(s);
  const std::size_t i = (100 * W + 100) * 4;
  // Equal to the undimmed frame although dim is 0.4, because no dimming applies inside a region.
  EXPECT_EQ(px[i + 0], frame_.bgra[(100 * W + 100) * 4 + 2]);
  EXPECT_EQ(px[i + 2], frame_.bgra[(100 * W + 100) * 4 + 0]);
}

TEST_F(RendererPixels, LoupeWithAndWithoutGrid) {
  // 3 is below the zoom where the grid starts, 4 is the first with it.
  for (float zoom : {3.0f, 4.0f, 8.0f}) {
    OverlayScene s;
    s.cursor_viewport = {150.5f, 90.5f, W, H};
    s.loupe = Loupe{200, 100, 60, zoom};
    s.loupe_label = Rect{150, 165, 250, 185};
    s.swatch = Rect{155, 169, 167, 181};
    // Below 1, so the blend of loupe, label and swatch with the backdrop is tested too.
    s.loupe_opacity = 0.8f;
    s.border_width = 2;
    expect_close(draw(s), reference(s, frame_, placeholder()), 2);
  }
}

TEST_F(RendererPixels, PromptTierPillMenuAndCopyButton) {
  OverlayScene s;
  s.region_count = 1;
  s.regions[0] = Rect{40, 20, 280, 80};
  s.focused_selection = s.regions[0];
  s.border_width = 2;
  s.prompt = Rect{40, 90, 280, 140};
  // Lies inside the selected band, so the test also fixes that the caret is painted over the tint;
  // its presence gives the prompt the accent border.
  s.caret = Rect{100, 96, 101, 113};
  s.selection_head = Rect{60, 96, 200, 113};
  s.selection_body = Rect{48, 113, 200, 118};
  s.tier_pill = Rect{220, 94, 274, 116};
  s.tier_chevron = Rect{260, 100, 267, 108};
  s.copy_button = Rect{8, 90, 33, 115};
  s.hovered = Rect{8, 90, 33, 115};
  expect_close(draw(s), reference(s, frame_, placeholder()), 2);

  s.caret.reset();  // unfocused border, then the open menu over the copy button
  // Overlaps the prompt between y 120 and 140, and being set also turns the chevron and outlines
  // the pill.
  s.tier_menu = Rect{0, 120, 150, 180};
  s.tier_chosen = Rect{4, 124, 146, 148};
  s.hovered = Rect{4, 150, 146, 174};
  expect_close(draw(s), reference(s, frame_, placeholder()), 2);
}

TEST_F(RendererPixels, TextAtItsOwnOpacity) {
  // Baked at the renderer's current size, because the quads carry atlas positions that hold for
  // that size alone.
  GlyphAtlasImage atlas = rasterize_glyph_atlas(embedded_font(), renderer_->font().size_px);
  std::vector<TextRun> runs = {{U"Type to ask, or Enter to send", 12, 20, 0.5f}, {U"Fast 1 credit \u00D7", 12, 60, 1.0f}};
  auto quads = build_glyph_quads(runs, renderer_->font());
  ASSERT_GT(quads.size(), 30u);
  OverlayScene s;
  s.dim = 0.4f;
  renderer_->write_overlay_uniforms(window(), s);
  renderer_->write_text(window(), quads);
  EXPECT_EQ(window().glyph_count, quads.size());
  ASSERT_TRUE(renderer_->draw_overlay(window()));
  auto px = read_offscreen_pixels(*window().window);
  auto ref = reference(s, frame_, placeholder());
  testing::reference_text(ref, W, quads, atlas);
  expect_close(px, ref, 2);
}

// Kept framebuffers are redrawn only where regions, chrome or text were or
// now are; the result must still be the whole new frame.
TEST_F(RendererPixels, RedrawsAfterMovesMatchWholeFrames) {
  GlyphAtlasImage atlas = rasterize_glyph_atlas(embedded_font(), renderer_->font().size_px);
  // Badge, handles and loupe source move along with the arguments, so a step changes several areas
  // at once.
  auto frame_with = [&](Rect region, Loupe loupe, float text_x, float dim) {
    OverlayScene s;
    s.dim = dim;
    s.region_count = 2;
    s.regions = {region, Rect{250, 150, 300, 190}, Rect{}, Rect{}};
    s.region_badges = {Rect{region.left + 4, region.top + 4, region.left + 24, region.top + 24}, Rect{}, Rect{}, Rect{}};
    s.focused_index = 0;
    s.focused_selection = region;
    s.border_width = 2;
    s.handle_half_size = 5;
    s.show_handles = true;
    s.loupe = loupe;
    s.cursor_viewport = {loupe.centre_x - 20, loupe.centre_y - 20, W, H};
    std::vector<TextRun> runs = {{U"Fast", text_x, 170, 1.0f}};
    return std::pair{s, build_glyph_quads(runs, renderer_->font())};
  };
  // The order matters: each step starts from the framebuffers the one before left, so a spot not
  // repainted shows as an old pixel.
  const std::tuple<Rect, Loupe, float, float> steps[] = {
      {Rect{20, 20, 150, 120}, Loupe{200, 100, 30, 4}, 12, 0.4f},
      {Rect{120, 60, 240, 140}, Loupe{60, 150, 30, 4}, 200, 0.4f},  // everything moved
      {Rect{120, 60, 240, 140}, Loupe{60, 150, 30, 4}, 200, 0.4f},  // nothing moved
      {Rect{121, 61, 240, 141}, Loupe{62, 150, 30, 4}, 201, 0.7f},  // dim changed: all of it
  };
  for (const auto& [region, loupe, text_x, dim] : steps) {
    auto [scene, quads] = frame_with(region, loupe, text_x, dim);
    renderer_->write_overlay_uniforms(window(), scene);
    renderer_->write_text(window(), quads);
    ASSERT_TRUE(renderer_->draw_overlay(window()));
    auto px = read_offscreen_pixels(*window().window);
    auto ref = reference(scene, frame_, placeholder());
    testing::reference_text(ref, W, quads, atlas);
    expect_close(px, ref, 2);
  }
}

TEST_F(RendererPixels, OnlyTheFirst448GlyphsAreDrawn) {
  // 448 glyphs stacked in one corner, the next one alone elsewhere.
  std::vector<GlyphQuad> quads;
  // Taken from the renderer's own font, as the draw samples its atlas.
  const GlyphEntry& h = renderer_->font().glyphs.at(U'H');
  for (int i = 0; i < 449; ++i) {
    // The 449th stands alone at (200, 100), where lit() would see it if it were drawn.
    quads.push_back(GlyphQuad{i < 448 ? 10.0f : 200.0f, i < 448 ? 10.0f : 100.0f, h.width, h.height, h.atlas_x,
                              h.atlas_y, 1.0f});
  }
  OverlayScene s;
  s.dim = 0.0f;  // black backdrop: any white pixel is text
  renderer_->write_overlay_uniforms(window(), s);
  renderer_->write_text(window(), quads);
  EXPECT_EQ(window().glyph_count, 448u);
  ASSERT_TRUE(renderer_->draw_overlay(window()));
  auto px = read_offscreen_pixels(*window().window);
  auto lit = [&](std::uint32_t x0, std::uint32_t y0) {
    int n = 0;
    for (std::uint32_t y = y0; y < y0 + 20; ++y)
      for (std::uint32_t x = x0; x < x0 + 20; ++x) n += px[(y * W + x) * 4] > 0 ? 1 : 0;
    return n;
  };
  EXPECT_GT(lit(5, 5), 0);
  EXPECT_EQ(lit(195, 95), 0);
}

// A quarter-turned display holds its unrotated scanout image: the texture is
// the display's height wide, and the window still shows it upright.
TEST_F(RendererPixels, RotatedDisplaysSampleTheirTurnedFrame) {
  // Unequal sides, so width and height cannot be swapped unnoticed.
  constexpr std::uint32_t DW = 48, DH = 20;
  for (std::uint8_t code : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
    DisplayInfo d = test_display(20 + code, DW, DH);
    d.orientation = code;
    auto overlay = renderer_->create_display_window(d);
    ASSERT_TRUE(overlay) << message(overlay.error());
    const bool quarter = code % 2 == 1;
    const std::uint32_t tw = quarter ? DH : DW, th = quarter ? DW : DH;
    if (quarter) {  // a frame of the display's own shape does not fit
      // The byte count is right, so it is the shape that is refused.
      EXPECT_FALSE(renderer_->upload_frame(*overlay, std::vector<std::uint8_t>(DW * DH * 4), DW * 4, DW, DH));
    }
    Image tex = patterned(tw, th, code);
    ASSERT_TRUE(renderer_->upload_frame(*overlay, tex.bgra, tw * 4, tw, th));
    OverlayScene s;
    s.dim = 1.0f;
    renderer_->write_overlay_uniforms(*overlay, s);
    ASSERT_TRUE(renderer_->draw_overlay(*overlay));
    auto px = read_offscreen_pixels(*overlay->window);
    ASSERT_EQ(px.size(), DW * DH * 4u);
    for (std::uint32_t y = 0; y < DH; ++y) {
      for (std::uint32_t x = 0; x < DW; ++x) {
        // The texel shown at window pixel (x, y). For (0, 0) code 1 reads (0, 47), the texture's
        // bottom left; code 2 reads the opposite corner (47, 19); code 3 reads (19, 0), the top
        // right.
        std::uint32_t tx = 0, ty = 0;
        if (code == 1) tx = y, ty = DW - 1 - x;
        if (code == 2) tx = DW - 1 - x, ty = DH - 1 - y;
        if (code == 3) tx = DH - 1 - y, ty = x;
        const std::uint8_t* want = &tex.bgra[(ty * tw + tx) * 4];
        const std::uint8_t* got = &px[(y * DW + x) * 4];
        ASSERT_EQ(got[0], want[2]) << "code " << int(code) << " at " << x << "," << y;
        ASSERT_EQ(got[1], want[1]) << "code " << int(code) << " at " << x << "," << y;
        ASSERT_EQ(got[2], want[0]) << "code " << int(code) << " at " << x << "," << y;
      }
    }
    renderer_->release_frame(*overlay);
  }
}

TEST_F(RendererPixels, UploadRefusesFramesThatDoNotFit) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(W) * H * 4);
  // Sides swapped, with the byte count still right, so only the shape can give it away.
  auto wrong = renderer_->upload_frame(window(), bytes, W * 4, H, W);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(message(wrong.error()), "overlay frame upload: display 7: frame is 200x320 but the overlay texture is 320x200");
  // 2^33 no longer fits in 32 bits; cut down, it would become 0.
  auto wide = renderer_->upload_frame(window(), bytes, 1ull << 33, W, H);
  ASSERT_FALSE(wide);
  EXPECT_EQ(message(wide.error()), "overlay frame upload: stride 8589934592 does not fit in u32");
  // One byte short of 320 * 4 * 200 = 256000.
  std::vector<std::uint8_t> short_bytes(static_cast<std::size_t>(W) * 4 * H - 1);
  auto cut = renderer_->upload_frame(window(), short_bytes, W * 4, W, H);
  ASSERT_FALSE(cut);
  EXPECT_EQ(message(cut.error()), "overlay frame upload: frame is 255999 bytes but 320x200 at stride 1280 needs 256000");
  // Half a row per stride, so rows would overlap.
  auto narrow = renderer_->upload_frame(window(), bytes, W * 2, W, H);
  EXPECT_FALSE(narrow);
}

TEST_F(RendererPixels, PaddedRowsUploadWithoutTheirPadding) {
  // 12 extra bytes are three pixels, so padding read as pixels would push every later row out of
  // line and show 0xEE.
  const std::uint64_t stride = W * 4 + 12;
  std::vector<std::uint8_t> padded(stride * H, 0xEE);
  for (std::uint32_t y = 0; y < H; ++y)
    std::copy_n(frame_.bgra.begin() + y * W * 4, W * 4, padded.begin() + static_cast<std::ptrdiff_t>(y * stride));
  ASSERT_TRUE(renderer_->upload_frame(window(), padded, stride, W, H));
  OverlayScene s;
  s.dim = 1.0f;
  auto px = draw(s);
  for (std::uint32_t i = 0; i < W * H; ++i) ASSERT_EQ(px[i * 4 + 1], frame_.bgra[i * 4 + 1]) << i;
}

TEST_F(RendererPixels, TheAtlasIsRebuiltOnlyForAHalfPixelOrMore) {
  // Earlier tests may have left another size, so the checks begin from sizes set here.
  renderer_->ensure_glyph_atlas(17.0f * 2.2f);
  EXPECT_NEAR(renderer_->font().size_px, 17.0f * 2.2f, 1e-4);
  renderer_->ensure_glyph_atlas(18.7f);
  const float before = renderer_->font().size_px;
  renderer_->ensure_glyph_atlas(before + 0.49f);
  EXPECT_EQ(renderer_->font().size_px, before);
  renderer_->ensure_glyph_atlas(20.57f);
  EXPECT_NEAR(renderer_->font().size_px, 20.57f, 1e-3);
  renderer_->ensure_glyph_atlas(17.0f);
  EXPECT_FLOAT_EQ(renderer_->font().size_px, 17.0f);
}

TEST_F(RendererPixels, HideReleasesTheWindowsFrame) {
  window().window->show();
  // After this the window has no frame; SetUp uploads a new one for the next test.
  renderer_->hide_window(window());
  EXPECT_FALSE(window().window->visible());
  EXPECT_EQ(window().frozen, nullptr);
}

}  // namespace
}  // namespace borvix::capture::render
