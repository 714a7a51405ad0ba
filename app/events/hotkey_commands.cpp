/*
 * Turns the page's hotkey changes into messages for the capture thread. Setting and resetting
 * share one path and differ in the request they record and the text they send. A null answer means
 * the message was sent, not that the hotkey was bound.
 */
#include "app/events/hotkey_commands.hpp"

#include "app/events/hotkey_status.hpp"
#include "app/events/requested_hotkey.hpp"
#include "borvix/capture/hotkey_spec.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/common/env.hpp"

namespace borvix::app {

namespace {
TextResult<nlohmann::json> request(RequestedHotkey pending, std::string spec) {
  // Tested first, so a forced hotkey leaves the recorded request unchanged and sends nothing.
  if (env_nonempty("BORVIX_HOTKEY")) return fail(kHotkeyForced);
  // Recorded before sending, because the result is handled on another thread and could otherwise
  // be matched before the request is there.
  set_requested_hotkey(std::move(pending));
  // The text is not parsed here: an unparsable one comes back as a refusal.
  if (auto sent = capture::send_to_capture_thread(capture::cmd::SetHotkey{std::move(spec)}); !sent) {
    return fail(sent.error());
  }
  return nullptr;
}
}  // namespace

TextResult<nlohmann::json> set_hotkey(const std::string& spec) { return request(SpecRequested{spec}, spec); }

// Sends the default as ordinary text but records a default request, so a successful binding can
// delete the saved file instead of writing the default into it.
TextResult<nlohmann::json> reset_hotkey() { return request(DefaultRequested{}, std::string(capture::kDefaultHotkey)); }

void register_hotkey_commands(CommandTable& table) {
  table.add("set_hotkey", CommandMode::MainThread, [](CommandCall& call) -> shell::InvokeAnswer {
    auto spec = call.args.text("spec");
    if (!spec) return fail(spec.error());
    return set_hotkey(*spec);
  });
  table.add("reset_hotkey", CommandMode::MainThread,
            [](CommandCall&) -> shell::InvokeAnswer { return reset_hotkey(); });
  table.add("hotkey_state", CommandMode::MainThread,
            [](CommandCall& call) -> shell::InvokeAnswer { return hotkey_state_json(call.app); });
}

}  // namespace borvix::app
