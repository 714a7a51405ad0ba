// One capture on the capture thread: pick the display, take the panel off the
// screen, ask the worker for a frame and freeze it under the overlay.
#include <algorithm>

#include "borvix/capture/capture_thread_logic.hpp"
#include "borvix/common/env.hpp"

namespace borvix::capture {

namespace {

constexpr std::chrono::milliseconds kAfterHide{32};

const DisplayInfo* find_display(const std::vector<DisplayInfo>& displays, std::uint32_t id) {
  auto it = std::find_if(displays.begin(), displays.end(), [id](const DisplayInfo& d) { return d.id == id; });
  return it == displays.end() ? nullptr : &*it;
}

// Tries the display under the pointer, then the primary one, then the first known. With an empty
// list it answers 1, which the caller will not find and so answers with a fresh enumeration.
std::uint32_t choose_display(CaptureThreadState& state, CaptureThreadPlatform& platform) {
  if (state.worker) {
    if (auto id = platform.display_under_pointer()) return *id;
  }
  for (const auto& d : state.displays) {
    if (d.primary) return d.id;
  }
  if (!state.displays.empty()) return state.displays.front().id;
  return 1;
}

// Puts the panel back before reporting, so every failure after the hide step must leave through
// here.
void fail_capture(CaptureThreadState& state, std::string text) {
  state.restore_panel_if_hidden();
  send_outcome(state.outcomes, out::OverlayFailed{std::move(text)});
}

// Returns with the panel untouched when self-capture is allowed by the environment, when the panel
// is already excluded from captures, or when the app no longer receives outcomes.
void take_panel_off_screen(CaptureThreadState& state, CaptureThreadPlatform& platform) {
  if (env_nonempty("BORVIX_DEBUG_ALLOW_SELF_CAPTURE")) return;
  const auto hooks = capture_app_hooks();
  if (hooks.panel_excluded && hooks.panel_excluded()) return;
  // Shared with the app, so the reply object outlives this function if the answer comes after the
  // wait has run out.
  auto reply = std::make_shared<HideReply>();
  if (!state.outcomes.send(out::HidePanel{reply})) return;
  if (reply->wait(platform.hide_wait()) == HideAnswer::Hidden) {
    platform.sleep_for(kAfterHide);
    // Set only on a Hidden answer; on any other the capture goes ahead and there is nothing to
    // restore.
    state.panel_hidden = true;
  }
}

// Holds the keyboard for one capture; a shown overlay has taken it over by the end.
class KeyboardHold {
 public:
  KeyboardHold(CaptureThreadState& state, CaptureThreadPlatform& platform) : state_(state), platform_(platform) {
    platform_.hold_keyboard();
  }
  // Runs on every return after the hold was taken, and looks at the overlay at that moment: a
  // shown one keeps the keyboard, otherwise it is released.
  ~KeyboardHold() {
    if (!state_.overlay || !state_.overlay->is_shown()) platform_.release_keyboard();
  }
  // A copy would release the keyboard a second time.
  KeyboardHold(const KeyboardHold&) = delete;
  KeyboardHold& operator=(const KeyboardHold&) = delete;

 private:
  CaptureThreadState& state_;
  CaptureThreadPlatform& platform_;
};

}  // namespace

// Does nothing while an overlay is shown, so repeated presses cannot replace a frozen frame. The
// panel goes off the screen before the worker is asked, or it would appear in the frame.
void capture_and_freeze(CaptureThreadState& state, CaptureThreadPlatform& platform) {
  if (state.overlay && state.overlay->is_shown()) return;
  if (!state.captures_allowed) {
    send_outcome(state.outcomes, out::CaptureRefused{});
    return;
  }
  const KeyboardHold hold(state, platform);

  const std::uint32_t id = choose_display(state, platform);
  const DisplayInfo* known = find_display(state.displays, id);
  if (!known) {
    if (auto synced = sync_overlay_windows(state, platform); !synced) {
      send_outcome(state.outcomes, out::OverlayFailed{synced.error()});
      return;
    }
    known = find_display(state.displays, id);
    if (!known) {
      send_outcome(state.outcomes, out::OverlayFailed{message(CaptureError::no_such_display(id))});
      return;
    }
  }
  // A copy, because known points into state.displays, which a later sync replaces.
  const DisplayInfo expected = *known;

  take_panel_off_screen(state, platform);

  if (!state.worker) return fail_capture(state, kBackendNotStarted);
  auto [reply_tx, reply_rx] = make_oneshot<CaptureReply>();
  const std::string not_running = message(CaptureError::simple(CaptureErrorKind::WorkerNotRunning));
  if (!state.worker->requests.send(CaptureRequest{std::move(reply_tx), {id}})) return fail_capture(state, not_running);
  // Blocks until the worker answers. An empty result means the reply channel closed without an
  // answer; an error inside the reply is the capture's own.
  auto reply = reply_rx.recv();
  if (!reply) return fail_capture(state, not_running);
  if (!*reply) return fail_capture(state, message(reply->error()));
  auto& frames = **reply;
  if (frames.empty()) return fail_capture(state, "the capture backend returned no frame");
  CapturedFrame frame = std::move(frames.front());
  frames.clear();

  // The worker may have picked up a moved or resized monitor meanwhile, so the overlay windows are
  // brought in line before the frame is shown.
  if (!(frame.display == expected)) {
    if (auto synced = sync_overlay_windows(state, platform); !synced) return fail_capture(state, synced.error());
  }
  if (!state.overlay) {
    state.restore_panel_if_hidden();
    return;
  }

  const auto hooks = capture_app_hooks();
  const bool best = hooks.current_tier && hooks.current_tier() == 2;
  HeldState held = HeldState::None;
  if (state.overlay->has_held_regions()) {
    const auto fingerprint = state.overlay->held_fingerprint();
    // Must come before show_frame, which takes the frame away. Without a stored fingerprint the
    // held regions count as changed.
    held = fingerprint && *fingerprint == frame_fingerprint(frame) ? HeldState::Unchanged : HeldState::Changed;
  }
  auto shown = state.overlay->show_frame(std::move(frame), best, held);
  if (!shown) fail_capture(state, "overlay: " + message(shown.error()));
}

}  // namespace borvix::capture
