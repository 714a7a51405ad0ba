// The capture thread's one-time set-up on the loop's first turn: worker,
// displays, overlay, the app's settings and the first hotkey registration.
#include <algorithm>

#include "borvix/capture/capture_thread_logic.hpp"
#include "borvix/common/heap.hpp"
#include "borvix/common/log.hpp"

namespace borvix::capture {

namespace {
bool fail_start(CaptureThreadState& state, std::string text) {
  state.startup_failure = std::move(text);
  return false;
}
}  // namespace

TextResult<std::vector<DisplayInfo>> list_displays(const CaptureThreadState& state, CaptureThreadPlatform& platform) {
  if (!state.worker) return fail(kBackendNotStarted);
  auto displays = platform.enumerate_displays();
  if (!displays) return fail(message(displays.error()));
  return display_infos(*displays);
}

TextResult<void> sync_overlay_windows(CaptureThreadState& state, CaptureThreadPlatform& platform) {
  auto displays = list_displays(state, platform);
  if (!displays) return fail(displays.error());
  if (state.overlay) {
    if (auto synced = state.overlay->sync_windows(*displays); !synced) return synced;
  }
  state.displays = std::move(*displays);
  return {};
}

bool first_start(CaptureThreadState& state, CaptureThreadPlatform& platform) {
  auto displays = platform.enumerate_displays();
  if (!displays) return fail_start(state, message(displays.error()));
  if (displays->empty()) return fail_start(state, message(CaptureError::simple(CaptureErrorKind::NoDisplays)));

  auto [requests_tx, requests_rx] = make_channel<CaptureRequest>();
  auto [warnings_tx, warnings_rx] = make_channel<StartupReport>();
  CaptureWorkerTimings timings;
  CaptureWorkerConfig config{std::move(warnings_tx), std::move(requests_rx), timings};
  if (auto started = platform.start_worker(std::move(config)); !started) {
    return fail_start(state, message(CaptureError::with_text(CaptureErrorKind::WorkerStart, started.error())));
  }
  auto report = warnings_rx.recv();
  if (!report) {
    return fail_start(state,
                      message(CaptureError::with_text(CaptureErrorKind::WorkerStart, "worker exited during startup")));
  }
  state.worker = CaptureWorkerHandle{std::move(requests_tx), std::move(*report), timings};

  auto listed = list_displays(state, platform);
  if (!listed) return fail_start(state, listed.error());
  state.displays = std::move(*listed);

  if (state.settings_receiver) {
    auto receiver = std::move(*state.settings_receiver);
    state.settings_receiver.reset();
    auto settings = receiver.recv();
    if (!settings) return fail_start(state, "the app ended before it configured the capture thread");
    state.hotkey.hotkey_text = settings->hotkey;
    state.fallback_hotkey = settings->fallback;
    state.accent = settings->accent;
    state.requested_ui_scale = settings->ui_scale;
    state.captures_allowed = settings->captures_allowed;
    state.capture_now_pending = settings->capture_now;
    state.number_copies = settings->number_copies;
  }

  // The hotkey is registered before the overlay is built: the welcome window
  // already invites a press, and building compiles the overlay's programs,
  // which can take a second or two. A press meanwhile waits in the X queue and
  // is served once the overlay exists, rather than going to the window below.
  state.hotkey.grabber = &platform.hotkey_grabber();
  const std::string text = state.hotkey.hotkey_text;
  std::optional<std::string> fallback = std::move(state.fallback_hotkey);
  state.fallback_hotkey.reset();
  register_initial_hotkey(state.hotkey, text, fallback, state.outcomes);

  auto overlay = platform.build_overlay(state);
  if (!overlay) return fail_start(state, "overlay startup: " + message(overlay.error()));
  (*overlay)->set_accent(state.accent[0], state.accent[1], state.accent[2]);
  (*overlay)->set_ui_scale(state.requested_ui_scale);
  state.overlay = std::move(*overlay);

  run_pending_capture_now(state, platform);
  // Compiling the programs freed a lot; so did the windows' pages, loading meanwhile.
  return_free_heap_when_quiet(std::chrono::seconds(2));
  return true;
}

void report_startup_failure(CaptureThreadState& state) {
  if (!state.startup_failure) return;
  // The panel shows it to the user; the log keeps it for whoever looks later.
  logf("the capture thread stopped: {}", *state.startup_failure);
  send_outcome(state.outcomes, out::OverlayFailed{*state.startup_failure});
}

}  // namespace borvix::capture
