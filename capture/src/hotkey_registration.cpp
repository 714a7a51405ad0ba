/*
 * Grabs and releases the global hotkey and reports the result on the outcome channel. Applying a
 * text parses it, then registers the key and falls back to the previous one on refusal; startup
 * may instead try two candidates in turn. The shared state records the current text and whether a
 * grab is active.
 */
#include "borvix/capture/hotkey_registration.hpp"

namespace borvix::capture {

void HotkeyState::suspend() {
  if (registered && grabber) grabber->release();
  registered = false;
  suspended = true;
}

namespace {
std::string refusal_reason(const CaptureError& error, const HotkeySpec& spec) {
  if (error.kind == CaptureErrorKind::HotkeyTaken) return spec.win ? kHotkeyTakenWin : kHotkeyTakenOther;
  return message(error);
}

// The display text of a text that parses; nullopt otherwise.
std::optional<HotkeySpec> parsed(const std::string& text) {
  auto p = parse_hotkey_spec(text);
  if (!p) return std::nullopt;
  return *p;
}
}  // namespace

bool register_hotkey_with_fallback(HotkeyState& state, const HotkeySpec& next,
                                   const std::optional<HotkeySpec>& previous, const OutcomeSender& outcomes) {
  // The old grab is dropped before the new one is tried, which is why a refusal has to grab the
  // previous key again below.
  if (state.grabber) state.grabber->release();
  state.registered = false;
  auto attempt =
      state.grabber
          ? state.grabber->grab(next)
          : Result<void, CaptureError>(make_unexpected(CaptureError::simple(CaptureErrorKind::WorkerNotRunning)));
  if (attempt) {
    state.registered = true;
    const std::string text = hotkey_spec_text(next);
    send_outcome(outcomes, out::HotkeyBound{text, text});
    return true;
  }
  const std::string reason = refusal_reason(attempt.error(), next);
  std::optional<std::string> still_bound;
  // This second grab can fail too; then nothing is bound and the report carries no still-bound
  // key.
  if (previous && state.grabber && state.grabber->grab(*previous)) {
    state.registered = true;
    still_bound = hotkey_spec_text(*previous);
  }
  send_outcome(outcomes, out::HotkeyReport{hotkey_spec_text(next), reason, still_bound});
  return false;
}

void apply_hotkey_spec(HotkeyState& state, const std::string& text, const OutcomeSender& outcomes) {
  auto spec = parse_hotkey_spec(text);
  if (!spec) {
    std::optional<std::string> still_bound;
    // Parsing fails before any grab is touched. When the bad text is also the stored one, there is
    // no other key to name.
    if (text != state.hotkey_text) {
      if (auto current = parsed(state.hotkey_text)) still_bound = hotkey_spec_text(*current);
    }
    send_outcome(outcomes, out::HotkeyReport{text, message(spec.error()), still_bound});
    return;
  }
  std::optional<HotkeySpec> previous;
  // Retrying the stored text leaves no previous key, since falling back to the same key would be
  // pointless.
  if (text != state.hotkey_text) previous = parsed(state.hotkey_text);
  // The text is stored in canonical form and only on success, so a refused key does not replace
  // the old setting.
  if (register_hotkey_with_fallback(state, *spec, previous, outcomes)) state.hotkey_text = hotkey_spec_text(*spec);
  state.suspended = false;
}

void register_initial_hotkey(HotkeyState& state, const std::string& text, const std::optional<std::string>& fallback,
                             const OutcomeSender& outcomes) {
  std::optional<HotkeySpec> first = parsed(text);
  std::optional<HotkeySpec> second = fallback ? parsed(*fallback) : std::nullopt;
  // Stored first so that applying the same text below finds no previous key to fall back to.
  state.hotkey_text = text;
  if (!fallback || !first || !second) {
    apply_hotkey_spec(state, text, outcomes);
    return;
  }
  std::optional<OverlayOutcome> first_refusal;
  for (const HotkeySpec* spec : {&*first, &*second}) {
    // A private channel holds back each attempt's report, so the caller sees a single outcome: the
    // success, or the first refusal if both fail.
    auto [tx, rx] = make_channel<OverlayOutcome>();
    const bool bound = register_hotkey_with_fallback(state, *spec, std::nullopt, tx);
    auto report = rx.try_recv();
    if (bound) {
      state.hotkey_text = hotkey_spec_text(*spec);
      if (report) send_outcome(outcomes, std::move(*report));
      return;
    }
    if (!first_refusal && report) first_refusal = std::move(report);
  }
  if (first_refusal) send_outcome(outcomes, std::move(*first_refusal));
}

}  // namespace borvix::capture
