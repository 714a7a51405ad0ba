// encode_capture on screenshots and a photo-like picture, beside libwebp's
// own lossless encoder and the cwebp/cjpeg tools on the same (downscaled) pixels.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "borvix/client/picture.hpp"
#include "test_pictures.hpp"

// Compares picture encoders on three pictures, chosen by an index from 0 to 2 that every encoder
// benchmark takes as its argument. The capture path is timed from the full-size picture, downscale
// included, while the single encoders and the command-line tools start from pixels that are scaled
// once, cached and also written to a file for the tools. Each encoder reports its output size in a
// "bytes" counter, so speed can be read against compression.
extern char** environ;

using namespace borvix::client;

namespace {
const bench::Picture& picture(int which) {
  switch (which) {
    case 0:
      return bench::screenshot(3840, 2160);
    case 1:
      return bench::screenshot(1920, 1080);
    default:
      return bench::photo(1920, 1080);
  }
}
// The labels must follow the same index order as picture().
const char* name(int which) { return which == 0 ? "text 3840x2160" : which == 1 ? "text 1920x1080" : "photo 1920x1080"; }

// Removes the tools' input and output files when the run ends.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const auto& p : paths) {
      // The error code keeps a missing file from throwing in a destructor; a path may lack its
      // .webp or .jpg when that tool was not run.
      std::error_code ec;
      std::filesystem::remove(p, ec);
      std::filesystem::remove(p + ".webp", ec);
      std::filesystem::remove(p + ".jpg", ec);
    }
  }
};
// A function-local static, so it is destroyed, and the files removed, at normal process exit.
TempFiles& temp_files() {
  static TempFiles files;
  return files;
}

// The pixels the encoders see after the downscale, as BGRA and as RGB.
struct Scaled {
  std::vector<std::uint8_t> bgra, rgb;
  std::uint32_t w = 0, h = 0;
  std::string ppm;  // a file of the RGB pixels for the tools
};
// The work is done on the first call for an index, and the benchmarks make that call before their
// timed loop. References stay valid because a std::map does not move its entries when others are
// added.
const Scaled& scaled(int which) {
  static std::map<int, Scaled> cache;
  auto it = cache.find(which);
  if (it != cache.end()) return it->second;
  const auto& p = picture(which);
  auto [tw, th] = target_size(p.width, p.height, 1200);
  Scaled s;
  s.w = tw;
  s.h = th;
  // A picture already at its target size is copied as it is instead of being resampled.
  s.bgra = (tw == p.width && th == p.height) ? p.bgra : *downscale_box(p.view(), tw, th);
  s.rgb.resize(std::size_t(tw) * th * 3);
  for (std::size_t i = 0, n = std::size_t(tw) * th; i < n; ++i) {
    // Swaps blue and red and drops alpha: pixel 1 reads bytes 4 to 6 of the BGRA data and fills
    // bytes 3 to 5 of the RGB data in reverse order.
    s.rgb[i * 3] = s.bgra[i * 4 + 2];
    s.rgb[i * 3 + 1] = s.bgra[i * 4 + 1];
    s.rgb[i * 3 + 2] = s.bgra[i * 4];
  }
  // The process id keeps two runs at the same time from writing each other's files, and the index
  // separates the pictures within one run.
  s.ppm = (std::filesystem::temp_directory_path() / ("borvix-bench-" + std::to_string(getpid()) + "-" +
                                                     std::to_string(which) + ".ppm"))
              .string();
  temp_files().paths.push_back(s.ppm);
  std::ofstream out(s.ppm, std::ios::binary);
  // A binary PPM header: width, height and the largest channel value, followed by the raw RGB
  // bytes. The stream closes when this function returns, so the file is complete before a tool
  // opens it.
  out << "P6\n" << tw << " " << th << "\n255\n";
  out.write(reinterpret_cast<const char*>(s.rgb.data()), std::streamsize(s.rgb.size()));
  return cache.emplace(which, std::move(s)).first->second;
}

// Runs a program found through PATH and waits for it. True means it exited normally with status 0;
// a failed start, a signal or another status gives false. The arguments are taken by value because
// argv needs writable strings that live until the spawn.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The spawn call finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_EncodeCapture(benchmark::State& state) {
  const auto& p = picture(int(state.range(0)));
  state.SetLabel(name(int(state.range(0))));
  EncodedPicture last;
  double resize_ms = 0, encode_ms = 0;
  for (auto _ : state) {
    auto r = encode_capture(p.view(), EncodeSettings{});
    if (!r) {
      state.SkipWithError(message(r.error()).c_str());
      return;
    }
    // The encoder reports its own split of the time, and the sums are turned into means per pass
    // after the loop.
    resize_ms += std::chrono::duration<double, std::milli>(r->resize_time).count();
    encode_ms += std::chrono::duration<double, std::milli>(r->encode_time).count();
    last = std::move(*r);
  }
  state.counters["bytes"] = double(last.bytes.size());
  // Shows which format encode_capture settled on in the last pass: 1 for JPEG, 0 for anything
  // else.
  state.counters["jpeg"] = last.format == ImageFormat::Jpeg ? 1 : 0;
  state.counters["resize_ms"] = resize_ms / double(state.iterations());
  state.counters["encode_ms"] = encode_ms / double(state.iterations());
}

void BM_OurWebpLossless(benchmark::State& state) {
  const auto& s = scaled(int(state.range(0)));
  state.SetLabel(name(int(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) bytes = encode_webp_lossless_rgb(s.rgb.data(), s.w, s.h)->size();
  state.counters["bytes"] = double(bytes);
}

// libwebp directly, with the settings of `cwebp -lossless`.
void BM_LibwebpLossless(benchmark::State& state) {
  const auto& s = scaled(int(state.range(0)));
  state.SetLabel(name(int(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    WebPPicture pic;
    WebPPictureInit(&pic);
    // Must be set before the import, which otherwise converts the pixels to YUV and loses exact
    // colours.
    pic.use_argb = 1;
    pic.width = int(s.w);
    pic.height = int(s.h);
    WebPPictureImportRGB(&pic, s.rgb.data(), int(s.w) * 3);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    WebPEncode(&config, &pic);
    bytes = writer.size;
    // The picture and the writer's buffer are allocated anew in each pass, so both are released
    // here, after the size has been read.
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
  }
  state.counters["bytes"] = double(bytes);
}

void BM_OurJpeg(benchmark::State& state) {
  const auto& s = scaled(int(state.range(0)));
  state.SetLabel(name(int(state.range(0))));
  BgraImage view{s.bgra.data(), s.bgra.size(), s.w, s.h};
  std::size_t bytes = 0;
  // Quality 85 is also what BM_CjpegTool passes to cjpeg, so the two sizes can be compared.
  for (auto _ : state) bytes = encode_jpeg_bgra(view, 85)->size();
  state.counters["bytes"] = double(bytes);
}

// The command-line tools, process start and file reading included.
void BM_CwebpTool(benchmark::State& state) {
  const auto& s = scaled(int(state.range(0)));
  state.SetLabel(name(int(state.range(0))));
  // The name has to be the PPM path plus this suffix, because that is what TempFiles removes. The
  // same holds for .jpg below.
  const std::string out = s.ppm + ".webp";
  for (auto _ : state) {
    if (!run({"cwebp", "-quiet", "-lossless", s.ppm, "-o", out})) {
      state.SkipWithError("cwebp failed");
      return;
    }
  }
  state.counters["bytes"] = double(std::filesystem::file_size(out));
}

void BM_CjpegTool(benchmark::State& state) {
  const auto& s = scaled(int(state.range(0)));
  state.SetLabel(name(int(state.range(0))));
  const std::string out = s.ppm + ".jpg";
  for (auto _ : state) {
    // Sampling 1x1 keeps colour at full resolution instead of halving it.
    if (!run({"cjpeg", "-quality", "85", "-sample", "1x1", "-baseline", "-outfile", out, s.ppm})) {
      state.SkipWithError("cjpeg failed");
      return;
    }
  }
  state.counters["bytes"] = double(std::filesystem::file_size(out));
}

void BM_Downscale4kTo1200(benchmark::State& state) {
  const auto& p = bench::screenshot(3840, 2160);
  // 1200x675 keeps the 16:9 shape: 2160 * 1200 / 3840 = 675.
  for (auto _ : state) benchmark::DoNotOptimize(downscale_box(p.view(), 1200, 675));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(p.bgra.size()));
}

}  // namespace

BENCHMARK(BM_Downscale4kTo1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeCapture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurWebpLossless)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibwebpLossless)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// Real time, because the work happens in a child process whose CPU time is not counted for this
// one.
BENCHMARK(BM_CwebpTool)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurJpeg)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjpegTool)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
