// Each turn of the capture thread's loop: the inbox's commands in arrival
// order, then one capture per counted hotkey press, then a pending CaptureNow.
#include "borvix/capture/capture_thread_logic.hpp"

namespace borvix::capture {

namespace {
// Joins the lambdas into one overload set, from which std::visit picks by command type.
template <class... F>
struct Visit : F... {
  using F::operator()...;
};
// Lets Visit{...} deduce its bases from the lambdas given.
template <class... F>
Visit(F...) -> Visit<F...>;
}  // namespace

void run_commands(CaptureThreadState& state, CaptureThreadPlatform&, std::vector<CaptureCommand> commands) {
  for (auto& command : commands) {
    std::visit(Visit{
                   [&](cmd::SuspendHotkey&) { state.hotkey.suspend(); },
                   [&](cmd::ResumeHotkey&) {
                     // Resuming an active hotkey is a no-op, so it is not registered again.
                     if (!state.hotkey.suspended) return;
                     // Copied first, since apply_hotkey_spec may change the state that holds this
                     // text.
                     const std::string text = state.hotkey.hotkey_text;
                     apply_hotkey_spec(state.hotkey, text, state.outcomes);
                   },
                   [&](cmd::SetHotkey& c) { apply_hotkey_spec(state.hotkey, c.spec, state.outcomes); },
                   [&](cmd::SetAccent& c) {
                     // Kept in the state as well, so the value is not lost while there is no
                     // overlay.
                     state.accent = {c.red, c.green, c.blue};
                     if (state.overlay) state.overlay->set_accent(c.red, c.green, c.blue);
                   },
                   [&](cmd::SetUiScale& c) {
                     state.requested_ui_scale = c.factor;
                     if (state.overlay) state.overlay->set_ui_scale(c.factor);
                   },
                   [&](cmd::SetCaptureAllowed& c) { state.captures_allowed = c.allowed; },
                   [&](cmd::SetNumberCopies& c) { state.number_copies = c.on; },
                   [&](cmd::CaptureNow&) { state.capture_now_pending = true; },
               },
               command);
  }
}

void drain_presses(CaptureThreadState& state, CaptureThreadPlatform& platform, HotkeyPressCounter& presses) {
  // Each turn uses up one press, dropped ones included, so none is left to fire after a resume.
  // Once one press has shown the overlay, further ones return at once from capture_and_freeze.
  while (presses.take_one()) {
    if (state.hotkey.suspended) continue;  // presses while recording a new combination are dropped
    capture_and_freeze(state, platform);
  }
}

void run_pending_capture_now(CaptureThreadState& state, CaptureThreadPlatform& platform) {
  // Without an overlay the request stays pending for a later call. Being a flag, several
  // CaptureNow commands make one capture.
  if (!state.overlay || !state.capture_now_pending) return;
  // Cleared before the suspension test, so a request met while suspended is dropped, not
  // postponed.
  state.capture_now_pending = false;
  if (state.hotkey.suspended) return;
  capture_and_freeze(state, platform);
}

}  // namespace borvix::capture
