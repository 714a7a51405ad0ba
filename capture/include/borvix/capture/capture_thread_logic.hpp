#pragma once
// What the capture thread's loop does, apart from reading X events: the
// first start, running inbox commands, draining hotkey presses, and one
// capture (`capture_and_freeze`). The platform parts come in through
// CaptureThreadPlatform, so this is tested without a display.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "borvix/capture/capture_thread_state.hpp"
#include "borvix/capture/inbox.hpp"

namespace borvix::capture {

class CaptureThreadPlatform {
 public:
  virtual ~CaptureThreadPlatform() = default;
  // The display under the pointer (nearest monitor); nullopt when it cannot be told.
  virtual std::optional<std::uint32_t> display_under_pointer() = 0;
  virtual Result<std::vector<CaptureDisplay>, CaptureError> enumerate_displays() = 0;
  // Starts the worker thread "borvix-capture" with `config`; the system's error text on failure.
  virtual TextResult<void> start_worker(CaptureWorkerConfig config) = 0;
  virtual Result<std::unique_ptr<OverlayController>, CaptureError> build_overlay(CaptureThreadState& state) = 0;
  virtual HotkeyGrabber& hotkey_grabber() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // How long a capture waits for the panel to leave the screen.
  virtual std::chrono::milliseconds hide_wait() const { return std::chrono::milliseconds(250); }
  // The keyboard from the moment a capture starts until the overlay takes it:
  // keys pressed meanwhile (a quick Escape, Enter after a fast drag) reach the
  // overlay instead of the window below it.
  virtual void hold_keyboard() {}
  // Gives it back when no overlay came up to take it.
  virtual void release_keyboard() {}
};

inline constexpr const char* kBackendNotStarted = "capture backend is not started";

// The display list through the worker's link: refused without a worker.
TextResult<std::vector<DisplayInfo>> list_displays(const CaptureThreadState& state, CaptureThreadPlatform& platform);
// Lists the displays and brings the overlay's windows in step; stores the list.
TextResult<void> sync_overlay_windows(CaptureThreadState& state, CaptureThreadPlatform& platform);

// The first start. False when it failed; `startup_failure` then says why and
// the loop must end.
bool first_start(CaptureThreadState& state, CaptureThreadPlatform& platform);

// One turn's draining: the commands in order, then the counted presses, then a
// pending CaptureNow (once the overlay exists).
void run_commands(CaptureThreadState& state, CaptureThreadPlatform& platform, std::vector<CaptureCommand> commands);
void drain_presses(CaptureThreadState& state, CaptureThreadPlatform& platform, HotkeyPressCounter& presses);
void run_pending_capture_now(CaptureThreadState& state, CaptureThreadPlatform& platform);

// One capture: pick the display, take the panel off the screen, ask the worker,
// show the frozen frame. Every failure becomes OverlayFailed (after RestorePanel
// when the panel had been hidden).
void capture_and_freeze(CaptureThreadState& state, CaptureThreadPlatform& platform);

// The last message of a capture thread whose first start failed, also logged.
void report_startup_failure(CaptureThreadState& state);

}  // namespace borvix::capture
