/*
 * Times the overlay's processor work in three parts: composing a frame, moving the pointer with a
 * prompt layout, and cropping a captured region. The first two share a deliberately crowded view
 * and one font, while the crop builds its own frame. Views and frames are prepared before the
 * timed loops.
 */
#include <benchmark/benchmark.h>

#include "borvix/capture/render/glyph_atlas.hpp"
#include "overlay/frame_compose.hpp"
#include "overlay/prompt_layout.hpp"
#include "overlay/region_capture.hpp"
#include "overlay/selection_model.hpp"

using namespace borvix::capture;

namespace {

// The atlas is rasterized on the first call; later calls return the same font.
const OverlayFont& font() {
  static const OverlayFont f = render::rasterize_glyph_atlas(render::embedded_font(), 17.0f).font;
  return f;
}

OverlayView busy_view() {
  OverlayView v;
  v.selection = make_selection(1920, 1080, 1.0, 1.0f);
  v.selection.regions = {IRect{100, 100, 900, 600}, IRect{1000, 100, 1400, 400}, IRect{1000, 500, 1800, 900},
                         IRect{100, 700, 600, 1000}};
  v.selection.focused = 0;
  v.selection.drag.kind = DragKind::Settled;
  // This point lies in the gaps between the four regions, inside none of them.
  v.selection.pointer = IPoint{950, 650};
  v.selection.pointer_seen = true;
  v.prompt.focused = true;
  for (int i = 0; i < 200; ++i) v.prompt.text += "what is 2x? ";
  // The loop gives 200 x 12 = 2400 characters; this sets the length to exactly the limit.
  v.prompt.text.resize(PROMPT_MAX_CHARS);
  v.prompt.caret = 1000;
  v.prompt.anchor = 40;
  v.tier_menu_open = true;
  return v;
}

// One composed frame: what every pointer move or key costs before the GPU.
void BM_ComposeFullPrompt(benchmark::State& state) {
  auto v = busy_view();
  FrameParams params;
  params.loupe_opacity = 1;
  for (auto _ : state) {
    auto f = compose_overlay_frame(v, font(), {}, params);
    benchmark::DoNotOptimize(f.glyphs.data());
  }
}
BENCHMARK(BM_ComposeFullPrompt);

// A pointer move while drawing, with the layout hit tests it triggers.
void BM_PointerMoveAndLayout(benchmark::State& state) {
  auto v = busy_view();
  std::int32_t x = 0;
  for (auto _ : state) {
    // x runs from 300 to 799 and wraps, so successive iterations move the pointer. The view is not
    // reset between them.
    drag_selection_to(v.selection, 300 + (x++ % 500), 400);
    auto lay = layout_prompt_box(v, font());
    benchmark::DoNotOptimize(lay);
  }
}
BENCHMARK(BM_PointerMoveAndLayout);

// Cutting a 1000 x 800 region out of a 1920 x 1080 frame, upright and turned.
void BM_CropRegion(benchmark::State& state) {
  DisplayInfo d;
  d.width = 1920;
  d.height = 1080;
  d.orientation = static_cast<std::uint8_t>(state.range(0));
  CapturedFrame frame;
  frame.display = d;
  // The buffer and stride follow the frame's own pixel size, which need not equal the display's
  // width and height when it is turned.
  auto size = frame_pixel_size(d);
  frame.stride = std::uint64_t{size.width} * 4;
  frame.pixels.assign(frame.stride * size.height, 0x7F);
  auto rect = map_region_to_frame(IRect{100, 100, 1100, 900}, d);
  for (auto _ : state) {
    auto pic = crop_frame_region(frame, rect);
    benchmark::DoNotOptimize(pic->pixels.data());
  }
  // The region spans 100 to 1100 by 100 to 900, or 3,200,000 bytes per crop; these literals must
  // change with it.
  state.SetBytesProcessed(state.iterations() * 1000 * 800 * 4);
}
BENCHMARK(BM_CropRegion)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
