#pragma once
// REQUESTED_HOTKEY: the hotkey change the settings page last asked for, until
// the capture thread's report of the same combination answers it.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace borvix::app {

struct NothingPending {};
struct DefaultRequested {};
struct SpecRequested {
  std::string spec;
};
using RequestedHotkey = std::variant<NothingPending, DefaultRequested, SpecRequested>;

void set_requested_hotkey(RequestedHotkey request);
RequestedHotkey requested_hotkey();

enum class HotkeyMatch { None, Default, Spec };
// Compares a bound or refused combination with the pending request and, on a
// match, clears it.
HotkeyMatch match_requested_hotkey(std::string_view combination);

}  // namespace borvix::app
