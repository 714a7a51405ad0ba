// The overlay's first frame (frame texture made, frame uploaded, composed and
// drawn, GPU finished) and one redraw during a drag, at 1080p and 4K. Uses
// X11 windows when DISPLAY is set (run inside scripts/x11-session), else the
// offscreen backend.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <cstdlib>
#include <memory>
#include <vector>

#include "borvix/capture/render/overlay_renderer.hpp"
#include "borvix/capture/render/x11_overlay.hpp"

namespace {

using namespace borvix::capture;
using namespace borvix::capture::render;

// Builds one synthetic screen and times how an OverlayRenderer draws over it. Each benchmark
// constructs a Rig, which opens a backend, builds the renderer for a single display and fills a
// pixel buffer; without a renderer the benchmark is skipped. The frame is uploaded to the window
// first, then uniforms and text are written, then the overlay is drawn, and a GPU wait closes each
// timed iteration. The first-frame and drag benchmarks also sum the submit and present parts of
// their draws.
struct Rig {
  Display* x = nullptr;
  std::unique_ptr<OverlayRenderer> renderer;
  std::vector<std::uint8_t> frame;
  std::uint32_t width = 0, height = 0;

  Rig(std::uint32_t w, std::uint32_t h) : width(w), height(h) {
    DisplayInfo d;
    d.width = w;
    d.height = h;
    d.id = 1;
    d.primary = true;
    borvix::Result<std::unique_ptr<OverlayBackend>, CaptureError> backend =
        tl::make_unexpected(CaptureError::simple(CaptureErrorKind::NoDisplays));
    // A DISPLAY that is set but cannot be opened leaves x null and takes the offscreen path too,
    // so the destructor then has no connection to close.
    if (std::getenv("DISPLAY") != nullptr && (x = XOpenDisplay(nullptr)) != nullptr) {
      backend = make_x11_overlay_backend(x);
    } else {
      backend = make_offscreen_backend();
    }
    // Leaves renderer null and the frame empty; the benchmarks test the renderer before they use
    // either.
    if (!backend) return;
    auto built = OverlayRenderer::build(std::move(*backend), {d});
    if (built) renderer = std::move(*built);
    frame.resize(static_cast<std::size_t>(w) * h * 4);
    // A repeatable pattern instead of a flat colour: byte 0 is 0, and byte 1 is 2654435761 >> 13 =
    // 324027, cut to 187.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  }
  ~Rig() {
    // The renderer was built on this connection, so it must go first; as a plain member it would
    // be destroyed only after this body, when the connection is already closed.
    renderer.reset();
    if (x != nullptr) XCloseDisplay(x);
  }

  // With drag at 30 the region ends at 630, 480, the cursor sits on that same point and the prompt
  // starts at 500, still 20 beyond the region.
  OverlayScene scene(float drag) const {
    OverlayScene s;
    s.region_count = 1;
    s.regions[0] = Rect{200, 150, 600 + drag, 450 + drag};
    s.focused_selection = s.regions[0];
    s.border_width = 2;
    s.handle_half_size = 5;
    s.show_handles = true;
    s.cursor_viewport = {600 + drag, 450 + drag, static_cast<float>(width), static_cast<float>(height)};
    s.loupe = Loupe{700 + drag, 550 + drag, 60, 4};
    s.prompt = Rect{200, 470 + drag, 700, 520 + drag};
    s.tier_pill = Rect{620, 475 + drag, 690, 500 + drag};
    return s;
  }
};

// Has to run before draw_overlay for the new positions to show. The glyph quads are rebuilt on
// each call, so text layout counts towards the iterations that call this.
void compose(Rig& rig, DisplayWindow& w, float drag) {
  rig.renderer->write_overlay_uniforms(w, rig.scene(drag));
  std::vector<TextRun> runs = {{U"Type to ask, or Enter to send", 216, 480 + drag, 0.66f}, {U"Fast", 630, 480 + drag, 1}};
  rig.renderer->write_text(w, build_glyph_quads(runs, rig.renderer->font()));
}

// Where the time goes: recording and submitting, and the present (the swap).
struct DrawTimes {
  double submit_ms = 0, present_ms = 0;
  void add(const auto& drawn) {
    submit_ms += std::chrono::duration<double, std::milli>(drawn.submit).count();
    present_ms += std::chrono::duration<double, std::milli>(drawn.present).count();
  }
  void report(benchmark::State& state) const {
    // The sums become averages here: 30 ms gathered over 10 iterations is reported as 3.
    state.counters["submit_ms"] = benchmark::Counter(submit_ms, benchmark::Counter::kAvgIterations);
    state.counters["present_ms"] = benchmark::Counter(present_ms, benchmark::Counter::kAvgIterations);
  }
};

// The rig's frame in the window's texture; false (the benchmark skipped) when it failed.
bool upload(Rig& rig, DisplayWindow& w, benchmark::State& state) {
  if (rig.renderer->upload_frame(w, rig.frame, rig.width * 4ull, rig.width, rig.height)) return true;
  state.SkipWithError("upload failed");
  return false;
}

void BM_FirstFrame(benchmark::State& state) {
  Rig rig(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  if (!rig.renderer) {
    state.SkipWithError("no renderer");
    return;
  }
  DisplayWindow& w = rig.renderer->windows.front();
  DrawTimes times;
  for (auto _ : state) {
    rig.renderer->release_frame(w);  // a capture starts with no frame texture
    auto up = rig.renderer->upload_frame(w, rig.frame, rig.width * 4ull, rig.width, rig.height);
    compose(rig, w, 0);
    auto drawn = rig.renderer->draw_overlay(w);
    // Drawing only hands work to the GPU, so the wait, given a limit of 1000 ms, brings the GPU's
    // share into the measured time.
    rig.renderer->wait_for_gpu(std::chrono::milliseconds(1000));
    if (!up || !drawn) {
      state.SkipWithError("draw failed");
      break;
    }
    times.add(*drawn);
  }
  times.report(state);
}

void BM_DragRedraw(benchmark::State& state) {
  Rig rig(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  if (!rig.renderer) {
    state.SkipWithError("no renderer");
    return;
  }
  DisplayWindow& w = rig.renderer->windows.front();
  // Uploaded once before the loop, so the iterations time redraws and not the texture transfer.
  if (!upload(rig, w, state)) return;
  float drag = 0;
  DrawTimes times;
  for (auto _ : state) {
    // Runs 3, 6, up to 201, then back to 0, so consecutive iterations never draw the same scene.
    drag = drag > 200 ? 0 : drag + 3;
    compose(rig, w, drag);
    auto drawn = rig.renderer->draw_overlay(w);
    rig.renderer->wait_for_gpu(std::chrono::milliseconds(1000));
    if (!drawn) {
      state.SkipWithError("draw failed");
      break;
    }
    times.add(*drawn);
  }
  times.report(state);
}

// A redraw where nothing moved, of the dimmed frame alone (scene 0) and with
// one region and its border (scene 1): what an expose or a fade step costs
// when only the kept framebuffer is shown again.
void BM_StillRedraw(benchmark::State& state) {
  Rig rig(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  if (!rig.renderer) {
    state.SkipWithError("no renderer");
    return;
  }
  DisplayWindow& w = rig.renderer->windows.front();
  if (!upload(rig, w, state)) return;
  OverlayScene scene = warm_up_scene();
  if (state.range(2) == 1) {
    scene.region_count = 1;
    scene.regions[0] = Rect{200, 150, 900, 650};
    scene.border_width = 2;
  }
  // Written once outside the loop: the iterations change no uniforms or text and time only the
  // draw and the GPU wait.
  rig.renderer->write_overlay_uniforms(w, scene);
  rig.renderer->write_text(w, {});
  for (auto _ : state) {
    auto drawn = rig.renderer->draw_overlay(w);
    rig.renderer->wait_for_gpu(std::chrono::milliseconds(1000));
    if (!drawn) state.SkipWithError("draw failed");
  }
}

// Real time is used because a thread waiting for the GPU spends little CPU time, which would hide
// most of the cost.
BENCHMARK(BM_StillRedraw)->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragRedraw)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
