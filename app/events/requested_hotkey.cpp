/*
 * Holds one pending hotkey request behind a mutex: a new request replaces the old one, and a
 * matching report takes it out, so each request is answered at most once.
 */
#include "app/events/requested_hotkey.hpp"

#include <mutex>

#include "borvix/capture/hotkey_spec.hpp"

namespace borvix::app {

namespace {
struct Slot {
  std::mutex mutex;
  RequestedHotkey value = NothingPending{};
};
Slot& slot() {
  static Slot s;
  return s;
}
}  // namespace

void set_requested_hotkey(RequestedHotkey request) {
  std::lock_guard lock(slot().mutex);
  slot().value = std::move(request);
}

RequestedHotkey requested_hotkey() {
  std::lock_guard lock(slot().mutex);
  return slot().value;
}

// Comparing and clearing happen under one lock, so a request stored by another thread in the
// meantime cannot be erased by a match against its predecessor. A mismatch leaves the request
// pending.
HotkeyMatch match_requested_hotkey(std::string_view combination) {
  std::lock_guard lock(slot().mutex);
  auto& value = slot().value;
  if (std::holds_alternative<DefaultRequested>(value)) {
    if (!capture::same_hotkey(capture::kDefaultHotkey, combination)) return HotkeyMatch::None;
    value = NothingPending{};
    return HotkeyMatch::Default;
  }
  if (auto* requested = std::get_if<SpecRequested>(&value)) {
    if (!capture::same_hotkey(requested->spec, combination)) return HotkeyMatch::None;
    value = NothingPending{};
    return HotkeyMatch::Spec;
  }
  return HotkeyMatch::None;
}

}  // namespace borvix::app
