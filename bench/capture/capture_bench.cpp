// Grabbing one whole screen through MIT-SHM and through GetImage on the
// worker's own connection, listing the displays with their scale (done for
// every capture), and the time from a hotkey press (sent with XTEST) to the
// frame reaching the overlay. Run once more under an XSETTINGS manager
// (xsettingsd) to see what reading its settings costs.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "borvix/capture/x11_capture_thread.hpp"
#include "x11/xcb_capture_backend.hpp"
// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace borvix::capture;

namespace {

// Times the steps of an X11 capture one at a time, then the whole way from key press to frame. The
// grab, listing and copy benchmarks each open their own backend connection outside the timed loop,
// use the first display listed, and skip with an error when there is no X server or display.
// Packing needs no server, since it works on a made-up buffer. The hotkey benchmark instead starts
// the real capture thread once per process with a stub overlay; the overlay bumps a shared counter
// under a mutex, and the benchmark waits for that counter to rise after each faked key press.
void BM_ShmGrab(benchmark::State& state) {
  auto backend = x11::XcbCaptureBackend::connect();
  if (!backend) return state.SkipWithError("no X server");
  auto displays = (*backend)->enumerate_displays();
  if (!displays) return state.SkipWithError("no displays");
  auto grabber = (*backend)->open_grabber(displays->front());
  if (!grabber) return state.SkipWithError("no MIT-SHM");
  for (auto _ : state) {
    auto image = (*grabber)->grab(std::chrono::milliseconds(16));
    benchmark::DoNotOptimize(image);
  }
  const auto& d = displays->front().info;
  state.SetLabel(std::to_string(d.width) + "x" + std::to_string(d.height));
  state.SetBytesProcessed(state.iterations() * 4ll * d.width * d.height);
}
// Wall-clock time is used because a grab partly waits for the X server, and that wait does not
// show in this process's CPU time.
BENCHMARK(BM_ShmGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connecting happens once, before the loop, so only the listing itself is timed. A listing that
// fails midway ends the run with an error.
void BM_EnumerateDisplays(benchmark::State& state) {
  auto backend = x11::XcbCaptureBackend::connect();
  if (!backend) return state.SkipWithError("no X server");
  for (auto _ : state) {
    auto displays = (*backend)->enumerate_displays();
    if (!displays) return state.SkipWithError("no displays");
    benchmark::DoNotOptimize(displays);
  }
}
BENCHMARK(BM_EnumerateDisplays)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The yardstick: copying one screen's bytes into a new buffer, as a grab must.
void BM_MemcpyScreen(benchmark::State& state) {
  // The server is asked only for the screen size, so that the copy is as large as the grabs it is
  // compared with.
  auto backend = x11::XcbCaptureBackend::connect();
  if (!backend) return state.SkipWithError("no X server");
  auto displays = (*backend)->enumerate_displays();
  if (!displays) return state.SkipWithError("no displays");
  const auto& d = displays->front().info;
  const std::vector<std::uint8_t> source(4ull * d.width * d.height, 0x5a);
  for (auto _ : state) {
    // A new vector on every pass puts the allocation, and the release of the buffer, into the
    // measured time along with the copy.
    std::vector<std::uint8_t> copy(source.begin(), source.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetLabel(std::to_string(d.width) + "x" + std::to_string(d.height));
  state.SetBytesProcessed(state.iterations() * 4ll * d.width * d.height);
}
BENCHMARK(BM_MemcpyScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client's share of a grab: packing the shared image into a frame with
// alpha set, for a 24-bit screen (a copy), a 30-bit and a 16-bit one (each
// channel through its mask).
void BM_PackFrame(benchmark::State& state) {
  const std::uint32_t width = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t height = static_cast<std::uint32_t>(state.range(1));
  x11::PixelFormat format;
  format.depth = static_cast<std::uint8_t>(state.range(2));
  // Depths 24 and 30 both sit in 32-bit pixels. Only depth 16 uses two bytes, so a row of 1920
  // pixels takes 3840 bytes, already a multiple of the 32-bit pad.
  format.bits_per_pixel = format.depth == 16 ? 16 : 32;
  format.scanline_pad = 32;
  // The masks give each channel 10 bits at depth 30, 5, 6 and 5 bits at depth 16, and 8 bits at
  // depth 24. They must not overlap and must match the depth chosen above.
  format.red_mask = format.depth == 30 ? 0x3ff00000 : format.depth == 16 ? 0xf800 : 0xff0000;
  format.green_mask = format.depth == 30 ? 0xffc00 : format.depth == 16 ? 0x7e0 : 0xff00;
  format.blue_mask = format.depth == 30 ? 0x3ff : format.depth == 16 ? 0x1f : 0xff;
  const std::uint64_t stride = format.bytes_per_line(width);
  const std::vector<std::uint8_t> source(stride * height, 0x5a);
  for (auto _ : state) {
    auto frame = x11::frame_from_rows(format, source.data(), stride, width, height);
    benchmark::DoNotOptimize(frame.data());
  }
  // Counts four bytes per pixel at every depth, although the 16-bit source has only two, so the
  // rates compare pixel for pixel.
  state.SetBytesProcessed(state.iterations() * 4ll * width * height);
}
BENCHMARK(BM_PackFrame)
    ->Args({1920, 1080, 24})
    ->Args({3840, 2160, 24})
    ->Args({1920, 1080, 30})
    ->Args({3840, 2160, 30})
    ->Args({1920, 1080, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GetImage(benchmark::State& state) {
  auto backend = x11::XcbCaptureBackend::connect();
  if (!backend) return state.SkipWithError("no X server");
  auto displays = (*backend)->enumerate_displays();
  if (!displays) return state.SkipWithError("no displays");
  const auto& d = displays->front();
  for (auto _ : state) {
    // Called directly, so this path is measured even where MIT-SHM works.
    auto image = (*backend)->fallback_grab(d.info, d.monitor);
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel(std::to_string(d.info.width) + "x" + std::to_string(d.info.height));
  state.SetBytesProcessed(state.iterations() * 4ll * d.info.width * d.info.height);
}
BENCHMARK(BM_GetImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shared by the capture thread, which raises the count, and the benchmark thread, which waits on
// it. The count is read and written only with the mutex held, and it never goes down.
struct Frames {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t count = 0;
};

// Stands in for the real overlay: it drops the frame it is given and only counts it, so drawing is
// not part of the measured time. It reports itself as not shown and holding nothing, whatever it
// has received.
class CountingOverlay final : public OverlayController {
 public:
  explicit CountingOverlay(Frames& f) : frames_(f) {}
  bool is_shown() const override { return false; }
  borvix::TextResult<void> sync_windows(const std::vector<DisplayInfo>&) override { return {}; }
  bool has_held_regions() const override { return false; }
  std::optional<std::uint64_t> held_fingerprint() const override { return std::nullopt; }
  borvix::Result<void, CaptureError> show_frame(CapturedFrame, bool, HeldState) override {
    {
      std::lock_guard lock(frames_.mutex);
      ++frames_.count;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a mutex
    // that is still held.
    frames_.cv.notify_all();
    return {};
  }
  void set_accent(float, float, float) override {}
  void set_ui_scale(float) override {}
  void handle_x_event(const _XEvent&) override {}
  void about_to_wait() override {}

 private:
  Frames& frames_;
};

void BM_HotkeyToFrame(benchmark::State& state) {
  // Static because the detached thread goes on using it after this function has returned.
  static Frames frames;
  static std::optional<OutcomeReceiver> outcomes;  // kept: the thread lives for the process
  static bool started = false;
  if (!started) {
    // Has to be in the environment before the capture thread starts and can look it up.
    setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "1", 1);
    auto [settings_tx, settings_rx] = borvix::make_channel<CaptureThreadSettings>();
    auto [outcome_tx, outcome_rx] = borvix::make_channel<OverlayOutcome>();
    std::thread([rx = std::move(settings_rx), tx = std::move(outcome_tx)]() mutable {
      run_x11_capture_thread(std::move(rx), std::move(tx), [](_XDisplay*, CaptureThreadState&) {
        return borvix::Result<std::unique_ptr<OverlayController>, CaptureError>(
            std::make_unique<CountingOverlay>(frames));
      });
    }).detach();
    // The hotkey given here must match the keys faked below, or no frame would arrive and the loop
    // would wait forever.
    settings_tx.send(CaptureThreadSettings{"ctrl+alt+b", std::nullopt, {}, 1.1f, true, false, false});
    // The first outcome within five seconds must be the bound hotkey; silence or any other outcome
    // skips the benchmark. Faking keys before the hotkey is bound could lose the press.
    auto bound = outcome_rx.recv_for(std::chrono::seconds(5));
    if (!bound || !std::holds_alternative<out::HotkeyBound>(*bound)) return state.SkipWithError("hotkey not bound");
    outcomes = std::move(outcome_rx);
    started = true;
  }
  Display* dpy = XOpenDisplay(nullptr);
  // XTEST takes keycodes, so the key names are looked up in the server's current keyboard mapping.
  const KeyCode ctrl = XKeysymToKeycode(dpy, XStringToKeysym("Control_L"));
  const KeyCode alt = XKeysymToKeycode(dpy, XStringToKeysym("Alt_L"));
  const KeyCode b = XKeysymToKeycode(dpy, XStringToKeysym("b"));
  // Control and Alt stay down for the whole loop, so each pass sends only the press and release of
  // b. XSync makes sure the server has handled both before timing starts.
  XTestFakeKeyEvent(dpy, ctrl, True, 0);
  XTestFakeKeyEvent(dpy, alt, True, 0);
  XSync(dpy, False);
  for (auto _ : state) {
    // Read before the key is pressed. Read afterwards, it could already include the new frame, and
    // the wait below would then need one more that never comes.
    std::size_t before;
    {
      std::lock_guard lock(frames.mutex);
      before = frames.count;
    }
    XTestFakeKeyEvent(dpy, b, True, 0);
    XTestFakeKeyEvent(dpy, b, False, 0);
    // Xlib buffers requests, and without the flush the key events could stay in the buffer while
    // this thread waits for their frame.
    XFlush(dpy);
    std::unique_lock lock(frames.mutex);
    frames.cv.wait(lock, [&] { return frames.count > before; });
  }
  // The server would otherwise go on treating the modifiers as held after the benchmark. Closing
  // the display sends these last requests.
  XTestFakeKeyEvent(dpy, alt, False, 0);
  XTestFakeKeyEvent(dpy, ctrl, False, 0);
  XCloseDisplay(dpy);
}
BENCHMARK(BM_HotkeyToFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
