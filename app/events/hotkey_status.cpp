/*
 * Shows the hotkey in the tray menu and describes it to the page as JSON. The hint text, the tray
 * item and the bound values each have their own mutex. Changing the hint blocks the caller until
 * the main thread has run or dropped the update.
 */
#include "app/events/hotkey_status.hpp"

#include "borvix/capture/hotkey_spec.hpp"
#include "borvix/common/env.hpp"
#include "borvix/common/oneshot.hpp"

namespace borvix::app {

void set_hotkey_hint(shell::AppHandle& app, HotkeyStatus& status, const std::string& text) {
  {
    std::lock_guard lock(status.hint_text_mutex);
    // Stored before the tray is looked at, so the text is kept even when there is no item to show
    // it.
    status.hint_text = text;
  }
  std::lock_guard lock(status.hint_item_mutex);
  if (!status.tray || !status.hint_item) return;
  auto [done_tx, done_rx] = make_oneshot<bool>();
  auto done = std::make_shared<OneShotSender<bool>>(std::move(done_tx));
  const bool posted = app.run_on_main_thread([tray = status.tray, item = *status.hint_item, text, done] {
    (void)tray->set_item_text(item, text);
    (void)done->send(true);
  });
  done.reset();  // the closure holds the only sender now: dropping it unrun wakes the wait
  // Waits only when the post was accepted. It ends on the closure's send or on the loss of its
  // sender, and both count as done.
  if (posted) (void)done_rx.recv();
}

nlohmann::json hotkey_state_json(shell::AppHandle& app) {
  // These defaults are the answer when no HotkeyStatus is registered.
  std::string spec(capture::kDefaultHotkey);
  std::string trigger(capture::kDefaultHotkey);
  if (auto status = app.try_state<HotkeyStatus>()) {
    std::lock_guard lock(status->bound_mutex);
    // Both values are copied under one lock, so they belong to the same update.
    spec = status->spec;
    trigger = status->trigger;
  }
  nlohmann::json out = nlohmann::json::object();
  out["default"] = std::string(capture::kDefaultHotkey);
  out["forced"] = env_nonempty("BORVIX_HOTKEY").has_value();
  out["forcedBy"] = "BORVIX_HOTKEY";
  out["spec"] = spec;
  out["trigger"] = trigger;
  return out;
}

}  // namespace borvix::app
