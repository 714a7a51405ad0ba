// The panel's costs: a picture made ready for the clipboard (RGB pass, two PNG
// encodings, the bitmap), a stored picture read back, a height request, and
// the hand-off text of a long conversation.
#include <benchmark/benchmark.h>

#include <random>

#include "app/ask/conversation.hpp"
#include "app/panel/clipboard_picture.hpp"
#include "app/panel/dib_packing.hpp"
#include "app/panel/handoff_text.hpp"
#include "app/panel/panel_glide.hpp"
#include "app/panel/panel_sizing.hpp"
#include "app/panel/picture_decoder.hpp"
#include "borvix/client/picture.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace {

using namespace borvix;

// Something like a text screenshot: a light page with rows of dark glyph-sized marks.
std::vector<std::uint8_t> screen_like(std::uint32_t width, std::uint32_t height) {
  // Fills alpha with 245 too, and the marks below leave it so. The fixed seed repeats the same
  // page for a given size.
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4, 245);
  std::mt19937 rng(7);
  // Marks are 8 to 13 rows high, so the 14-row margin keeps them inside the picture. The step of
  // 22 leaves blank rows between lines.
  for (std::uint32_t row = 20; row + 14 < height; row += 22)
    for (std::uint32_t x = 16; x + 8 < width; x += 9) {
      if (rng() % 6 == 0) continue;  // spaces
      const std::uint32_t h = 8 + rng() % 6;
      for (std::uint32_t y = row; y < row + h; ++y)
        for (std::uint32_t dx = 0; dx < 6; ++dx)
          if (rng() % 3) {
            auto* p = &px[(std::size_t(y) * width + x + dx) * 4];
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(30 + rng() % 40);
          }
    }
  return px;
}

void ClipboardImage(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const auto px = screen_like(width, height);
  std::size_t png_size = 0;
  for (auto _ : state) {
    // Only the preparation is timed; the source page is built once before the loop.
    auto image = app::prepare_clipboard_image(px.data(), px.size(), width, height);
    png_size = image->png.size();
    benchmark::DoNotOptimize(image);
  }
  state.counters["png_KiB"] = double(png_size) / 1024;
  // Items are pixels: 1200 x 800 counts 960,000 per iteration. Widening first keeps the product in
  // 64 bits.
  state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
}
BENCHMARK(ClipboardImage)->Args({1200, 800})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BitmapPacking(benchmark::State& state) {
  const auto px = screen_like(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(app::pack_bmp_file(px.data(), 1920, 1080));
  // Throughput counts the 8,294,400 input bytes of each pass, not the size of the packed file.
  state.SetBytesProcessed(state.iterations() * std::int64_t(px.size()));
}
BENCHMARK(BitmapPacking)->Unit(benchmark::kMillisecond);

void StoredWebpReadBack(benchmark::State& state) {
  const auto px = screen_like(1200, 800);
  std::vector<std::uint8_t> rgb(1200 * 800 * 3);
  // Reverses BGR to RGB and drops alpha: for pixel 1, rgb[3] takes px[6], its red.
  for (std::size_t p = 0; p < 1200 * 800; ++p)
    for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = px[p * 4 + 2 - c];
  auto webp = client::encode_webp_lossless_rgb(rgb.data(), 1200, 800);
  // Encoding and this copy stay outside the loop, so only decoding is measured.
  const std::string bytes(webp->begin(), webp->end());
  for (auto _ : state) benchmark::DoNotOptimize(app::decode_picture(bytes, client::ImageFormat::Webp));
}
BENCHMARK(StoredWebpReadBack)->Unit(benchmark::kMillisecond);

// One `resize_panel` closure on a panel that glides: clamps, tells the page, retargets.
void HeightRequest(benchmark::State& state) {
  shell::FakeShell shell;
  auto& panel = shell.add_window("panel");
  panel.size = shell::PhysicalSize{506, 220};
  panel.position = shell::PhysicalPosition{100, 100};
  panel.monitor = shell::MonitorInfo{"m", {0, 0}, {1920, 1080}, {{0, 0}, {1920, 1080}}, 1.0};
  // The stub reports success without starting a thread, so no glide runs beside the timed calls.
  // It is withdrawn after the loop so that it does not outlive this benchmark.
  app::set_glide_thread_starter([](shell::AppHandle&) { return true; });
  double h = 200;
  int since_clear = 0;
  for (auto _ : state) {
    app::apply_panel_height(shell, h);
    // Heights go from 200 to 600 in steps of 1 and start over, so each request differs from the
    // one before.
    h = h >= 600 ? 200 : h + 1;
    if (++since_clear == 4096) {  // the fake's journal would otherwise grow without end
      // Clearing is kept out of the timing, and done rarely because pausing the timer has a cost
      // of its own.
      state.PauseTiming();
      shell.clear_journal();
      since_clear = 0;
      state.ResumeTiming();
    }
  }
  app::set_glide_thread_starter(nullptr);
}
BENCHMARK(HeightRequest);

void HandoffTextOfTenTurns(benchmark::State& state) {
  std::vector<client::Turn> turns;
  std::string answer;
  // Each line is 62 characters, so an answer holds 24,800 and the ten turns 248,000. The
  // backticks, tag and dollar signs put markup in every line.
  for (int i = 0; i < 400; ++i) answer += "Line of the answer with `code` and </b> tags and $x^2$ maths. ";
  for (int i = 0; i < 10; ++i) turns.push_back({"What does this part mean?", answer, std::nullopt});
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = app::build_handoff_text(turns);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  // The turns do not change, so the last text's size stands for every iteration.
  state.SetBytesProcessed(state.iterations() * std::int64_t(size));
}
BENCHMARK(HandoffTextOfTenTurns)->Unit(benchmark::kMicrosecond);

}  // namespace
