// The real capture thread on the session's X server: the hotkey grab, the
// press counting, the worker and a recording overlay.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "borvix/capture/inbox.hpp"
#include "borvix/capture/x11_capture_thread.hpp"
// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include "x11_test_support.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;
using namespace std::chrono_literals;
using borvix::Result;
using borvix::TextResult;

namespace {

// Counts the frames the capture thread shows; never stays shown, so every press captures.
struct Shown {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<CapturedFrame> frames;

  bool wait_for(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return frames.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

class RecordingOverlay final : public OverlayController {
 public:
  explicit RecordingOverlay(std::shared_ptr<Shown> shown) : shown_(std::move(shown)) {}
  bool is_shown() const override { return false; }
  TextResult<void> sync_windows(const std::vector<DisplayInfo>&) override { return {}; }
  bool has_held_regions() const override { return false; }
  std::optional<std::uint64_t> held_fingerprint() const override { return std::nullopt; }
  Result<void, CaptureError> show_frame(CapturedFrame frame, bool, HeldState) override {
    {
      std::lock_guard lock(shown_->mutex);
      shown_->frames.push_back(std::move(frame));
    }
    shown_->cv.notify_all();
    return {};
  }
  void set_accent(float, float, float) override {}
  void set_ui_scale(float) override {}
  void handle_x_event(const _XEvent&) override {}
  void about_to_wait() override {}

 private:
  std::shared_ptr<Shown> shown_;
};

// Another client holding ctrl+alt+k on the root window.
struct OtherClient {
  Display* dpy = XOpenDisplay(nullptr);
  KeyCode key = XKeysymToKeycode(dpy, XStringToKeysym("k"));
  OtherClient() {
    XGrabKey(dpy, key, ControlMask | Mod1Mask, DefaultRootWindow(dpy), True, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
  }
  ~OtherClient() { XCloseDisplay(dpy); }
};

std::optional<OverlayOutcome> next_outcome(OutcomeReceiver& rx) { return rx.recv_for(5s); }

TEST(CaptureThreadX11, HotkeyPressesCaptureOnceEachAndRefusalsFallBack) {
  setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "1", 1);
  PatternWindow pattern(300, 200, 80, 60);
  OtherClient other;
  // The capture thread outlives the test (it is never joined), so what it
  // writes into is shared with it rather than living on this stack.
  auto shared_shown = std::make_shared<Shown>();
  Shown& shown = *shared_shown;
  auto [settings_tx, settings_rx] = borvix::make_channel<CaptureThreadSettings>();
  auto [outcome_tx, outcome_rx] = borvix::make_channel<OverlayOutcome>();
  X11OverlayFactory factory = [shared_shown](_XDisplay*, CaptureThreadState&) {
    return Result<std::unique_ptr<OverlayController>, CaptureError>(std::make_unique<RecordingOverlay>(shared_shown));
  };
  std::thread thread([factory, rx = std::move(settings_rx), tx = std::move(outcome_tx)]() mutable {
    run_x11_capture_thread(std::move(rx), std::move(tx), factory);
  });
  // Taken by the other client: the fallback binds, and only its bind is reported.
  settings_tx.send(CaptureThreadSettings{"ctrl+alt+k", std::string(kFallbackHotkey), {}, 1.1f, true, false, false});
  auto first = next_outcome(outcome_rx);
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<out::HotkeyBound>(*first)) << first->index();
  EXPECT_EQ(std::get<out::HotkeyBound>(*first).trigger, "Ctrl+Shift+Space");

  // One press, one capture of the screen with the pattern on it.
  ASSERT_EQ(run("xdotool key ctrl+shift+space"), 0);
  ASSERT_TRUE(shown.wait_for(1, 5s));
  {
    std::lock_guard lock(shown.mutex);
    const CapturedFrame& frame = shown.frames[0];
    EXPECT_EQ(pattern_mismatch(frame.pixels.data(), frame.stride, frame.display.x, frame.display.y, pattern), "");
  }
  // With NumLock on the press still counts, once.
  ASSERT_EQ(run("xdotool key Num_Lock key ctrl+shift+space key Num_Lock"), 0);
  ASSERT_TRUE(shown.wait_for(2, 5s));
  // Held long enough to auto-repeat: still one capture.
  ASSERT_EQ(run("xdotool keydown ctrl+shift+space sleep 0.8 keyup ctrl+shift+space"), 0);
  ASSERT_TRUE(shown.wait_for(3, 5s));
  // Another combination's press does nothing.
  ASSERT_EQ(run("xdotool key ctrl+shift+x"), 0);
  std::this_thread::sleep_for(300ms);  // nothing to await: the absence of a capture
  EXPECT_EQ(shown.count(), 3u);

  // Asking for the taken combination reports it and keeps the fallback bound.
  ASSERT_TRUE(send_to_capture_thread(cmd::SetHotkey{"ctrl+alt+k"}));
  auto report = next_outcome(outcome_rx);
  ASSERT_TRUE(report && std::holds_alternative<out::HotkeyReport>(*report));
  EXPECT_EQ(std::get<out::HotkeyReport>(*report).refusal, kHotkeyTakenOther);
  EXPECT_EQ(std::get<out::HotkeyReport>(*report).still_bound, "Ctrl+Shift+Space");
  ASSERT_EQ(run("xdotool key ctrl+shift+space"), 0);
  ASSERT_TRUE(shown.wait_for(4, 5s));

  // CaptureNow from the inbox captures too.
  ASSERT_TRUE(send_to_capture_thread(cmd::CaptureNow{}));
  ASSERT_TRUE(shown.wait_for(5, 5s));
  EXPECT_EQ(shown.count(), 5u);
  // The thread runs for the rest of the process; it is not joined.
  thread.detach();
  unsetenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE");
}

}  // namespace
