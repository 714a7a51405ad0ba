/*
 * Lets tests run the capture thread's logic without an X server. FakePlatform owns a FakeBackend
 * and a FakeGrabber and hands out a FakeOverlay; tests script results through public fields
 * beforehand and read the recorded calls afterwards. The real worker loop reads the backend from
 * its own thread and the fields have no lock, so scripts must be in place before a capture is
 * asked for. The helpers at the end turn queued outcomes into lists that are easy to compare.
 */
#pragma once
// Fakes of the capture side's platform: a clock that moves only when told, a
// scripted worker backend, a hotkey grabber with a set of taken combinations,
// a recording overlay and a capture-thread platform.
#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "borvix/capture/capture_thread_logic.hpp"
#include "borvix/capture/hotkey_registration.hpp"
#include "borvix/capture/worker.hpp"

namespace borvix::capture::testing {

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return t; }
  // Always the epoch, so anything derived from wall time is the same in each run.
  std::chrono::system_clock::time_point wall() const override { return {}; }
  void advance(std::chrono::milliseconds d) { t += d; }
  // An hour in, so that now() differs from a default time point.
  std::chrono::steady_clock::time_point t{std::chrono::hours(1)};
};

// The id is derived from the name, so tests that use the same name get the same id. Scale is fixed
// at 1.0 and the display is not rotated.
inline CaptureDisplay make_display(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                                   bool primary) {
  CaptureDisplay d;
  d.display_name = name;
  d.info = DisplayInfo{x, y, w, h, 1.0, display_id_for_name(name), 0, primary};
  d.monitor = display_id_for_name(name);
  return d;
}

// A frame of `display` whose every byte is `fill`.
inline GrabbedImage image_of(const DisplayInfo& display, std::uint8_t fill) {
  GrabbedImage image;
  image.width = display.width;
  image.height = display.height;
  // Rows are packed, and the sides are the display's own without a swap for rotation, so the image
  // fits unrotated displays.
  image.stride = 4ull * display.width;
  image.pixels.assign(image.stride * image.height, fill);
  return image;
}

// Each grab pops the next scripted result of its display; an empty script gives a fresh image.
class FakeBackend final : public CaptureBackend {
 public:
  std::vector<CaptureDisplay> displays;
  // Stays set: enumeration fails on each call until a test clears it, unlike the scripts below,
  // which are used up.
  std::optional<CaptureError> enumerate_error;
  std::map<std::uint32_t, std::string> formats;                 // default "Bgra8"
  std::map<std::uint32_t, std::deque<ShmError>> open_failures;  // popped per open
  std::map<std::uint32_t, std::deque<Result<GrabbedImage, ShmError>>> grabs;
  std::optional<CaptureError> fallback_error;
  // When null, grabs take no fake time and grab_cost has no effect.
  FakeClock* clock = nullptr;
  std::chrono::milliseconds grab_cost{0};

  int enumerations = 0;
  int opens = 0;
  // Display ids in the order the fallback was asked for them, failed calls included.
  std::vector<std::uint32_t> fallbacks;

  Result<std::vector<CaptureDisplay>, CaptureError> enumerate_displays() override {
    ++enumerations;
    if (enumerate_error) return make_unexpected(*enumerate_error);
    return displays;
  }
  Result<std::unique_ptr<ScreenGrabber>, ShmError> open_grabber(const CaptureDisplay& d) override {
    ++opens;
    // operator[] adds an empty queue for a display without a script, which then opens normally.
    // Two scripted failures mean the first two opens fail and the third succeeds.
    auto& failures = open_failures[d.info.id];
    if (!failures.empty()) {
      ShmError e = failures.front();
      failures.pop_front();
      return make_unexpected(e);
    }
    auto it = formats.find(d.info.id);
    // The grabber refers back to this backend, which must outlive it. The format name is copied at
    // open, so later changes to `formats` reach only grabbers opened after them.
    return std::unique_ptr<ScreenGrabber>(new Grabber(*this, d.info, it == formats.end() ? "Bgra8" : it->second));
  }
  Result<GrabbedImage, CaptureError> fallback_grab(const DisplayInfo& d, std::uint64_t) override {
    fallbacks.push_back(d.id);
    if (fallback_error) return make_unexpected(*fallback_error);
    // The fill differs from the 0x11 of an ordinary grab, so a test can tell from the pixels which
    // path made the frame.
    return image_of(d, 0x77);
  }

 private:
  class Grabber final : public ScreenGrabber {
   public:
    Grabber(FakeBackend& b, DisplayInfo d, std::string f) : backend_(b), display_(d), format_(std::move(f)) {}
    std::string format_name() const override { return format_; }
    Result<GrabbedImage, ShmError> grab(std::chrono::milliseconds) override {
      // Time passes before the result is chosen, so a failing grab costs as much as a good one.
      if (backend_.clock) backend_.clock->advance(backend_.grab_cost);
      auto& script = backend_.grabs[display_.id];
      if (script.empty()) return image_of(display_, 0x11);
      // Moved out before the pop destroys the queue's entry.
      auto r = std::move(script.front());
      script.pop_front();
      return r;
    }

   private:
    FakeBackend& backend_;
    DisplayInfo display_;
    std::string format_;
  };
};

class FakeGrabber final : public HotkeyGrabber {
 public:
  std::set<std::string> taken;  // display texts another client holds
  std::optional<std::string> grabbed;
  std::vector<std::string> log;

  // Whatever was held is let go before the new combination is tried, so after a refusal nothing is
  // held. The attempt is logged in either case.
  Result<void, CaptureError> grab(const HotkeySpec& spec) override {
    const std::string text = hotkey_spec_text(spec);
    log.push_back("grab " + text);
    grabbed.reset();
    // F24 plays the key without a keysym and is refused even when `taken` is empty.
    if (spec.key.kind == HotkeyKey::Kind::F && spec.key.f == 24) {
      return make_unexpected(CaptureError::with_text(CaptureErrorKind::NoKeysym, "F24"));
    }
    if (taken.count(text)) return make_unexpected(CaptureError::hotkey_taken(text, "BadAccess"));
    grabbed = text;
    return {};
  }
  void release() override {
    log.push_back("release");
    grabbed.reset();
  }
};

// Records what the capture thread asks of the overlay.
class FakeOverlay final : public OverlayController {
 public:
  // show_frame sets this and nothing here clears it; a test sets it to false to act as if the user
  // had closed the overlay.
  bool shown = false;
  bool held = false;
  std::optional<std::uint64_t> fingerprint;
  std::optional<CaptureError> show_error;
  std::optional<std::string> sync_error;
  std::vector<CapturedFrame> frames;
  std::vector<HeldState> held_states;
  std::vector<bool> tiers;
  int syncs = 0;
  std::vector<std::array<float, 3>> accents;
  std::vector<float> scales;

  bool is_shown() const override { return shown; }
  TextResult<void> sync_windows(const std::vector<DisplayInfo>&) override {
    ++syncs;
    if (sync_error) return fail(*sync_error);
    return {};
  }
  bool has_held_regions() const override { return held; }
  std::optional<std::uint64_t> held_fingerprint() const override { return fingerprint; }
  Result<void, CaptureError> show_frame(CapturedFrame frame, bool best, HeldState h) override {
    // Recorded before the error check, so held_states and tiers also count failed shows, while
    // `frames` holds just the successful ones.
    held_states.push_back(h);
    tiers.push_back(best);
    if (show_error) {
      // A failed show loses the held regions along with their fingerprint; `shown` keeps its
      // value.
      held = false;
      fingerprint.reset();
      return make_unexpected(*show_error);
    }
    frames.push_back(std::move(frame));
    shown = true;
    return {};
  }
  void set_accent(float r, float g, float b) override { accents.push_back({r, g, b}); }
  void set_ui_scale(float f) override { scales.push_back(f); }
  void handle_x_event(const _XEvent&) override {}
  void about_to_wait() override {}
};

// A capture-thread platform whose worker runs the real worker loop on a thread
// against a FakeBackend.
class FakePlatform final : public CaptureThreadPlatform {
 public:
  FakeBackend backend;
  FakeGrabber grabber;
  // Empty when the pointer is on no known display.
  std::optional<std::uint32_t> pointer;
  std::optional<std::string> worker_start_error;
  // start_worker then reports success without running a worker, which the caller can notice only
  // by the closed channel.
  bool worker_exits_early = false;
  std::optional<CaptureError> overlay_error;
  // Not owned: it dangles once the receiver of build_overlay's result destroys the overlay.
  FakeOverlay* overlay = nullptr;  // the last one built
  std::optional<std::string> grabbed_at_build;  // the hotkey held when the overlay was built
  std::vector<std::chrono::milliseconds> sleeps;
  std::chrono::milliseconds wait_for_hide{250};
  int pointer_queries = 0;
  int keyboard_holds = 0;
  bool keyboard_held = false;
  std::vector<std::thread> threads;

  ~FakePlatform() override {
    // Each join waits for its worker loop to return, so the loop's request channel must be closed
    // by then or this hangs. Joining in the destructor's body keeps `backend` alive while the
    // loops still use it.
    for (auto& t : threads) t.join();
  }

  std::optional<std::uint32_t> display_under_pointer() override {
    ++pointer_queries;
    return pointer;
  }
  Result<std::vector<CaptureDisplay>, CaptureError> enumerate_displays() override {
    return backend.enumerate_displays();
  }
  TextResult<void> start_worker(CaptureWorkerConfig config) override {
    if (worker_start_error) return fail(*worker_start_error);
    if (worker_exits_early) return {};  // config dropped: the report channel closes
    // The thread captures `this` to reach the backend, so a platform must not move once a worker
    // runs.
    threads.emplace_back([this, c = std::move(config)]() mutable { capture_worker_loop(std::move(c), backend); });
    return {};
  }
  Result<std::unique_ptr<OverlayController>, CaptureError> build_overlay(CaptureThreadState&) override {
    // Copied before the error check, so it is known for failed builds too.
    grabbed_at_build = grabber.grabbed;
    if (overlay_error) return make_unexpected(*overlay_error);
    auto o = std::make_unique<FakeOverlay>();
    overlay = o.get();
    return std::unique_ptr<OverlayController>(std::move(o));
  }
  HotkeyGrabber& hotkey_grabber() override { return grabber; }
  // Returns at once; tests look at the durations asked for and not at real time.
  void sleep_for(std::chrono::milliseconds d) override { sleeps.push_back(d); }
  std::chrono::milliseconds hide_wait() const override { return wait_for_hide; }
  void hold_keyboard() override {
    ++keyboard_holds;
    keyboard_held = true;
  }
  void release_keyboard() override { keyboard_held = false; }
};

// Every outcome queued on `rx`, without waiting.
inline std::vector<OverlayOutcome> drain(OutcomeReceiver& rx) {
  std::vector<OverlayOutcome> out;
  while (auto o = rx.try_recv()) out.push_back(std::move(*o));
  return out;
}

// The outcomes' variant names, for order checks.
inline std::vector<std::string> names(const std::vector<OverlayOutcome>& outcomes) {
  // Indexed by the variant's index(), so the names must follow the order of OverlayOutcome's
  // alternatives, and a new alternative needs its name at the same position.
  static const char* kNames[] = {"Submitted", "CaptureRefused", "Dismissed",   "OverlayFailed", "CopyFailed",
                                 "HidePanel", "RestorePanel",   "HotkeyBound", "HotkeyReport"};
  std::vector<std::string> out;
  for (const auto& o : outcomes) out.push_back(kNames[o.index()]);
  return out;
}

}  // namespace borvix::capture::testing
