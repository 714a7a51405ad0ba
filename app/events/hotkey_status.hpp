#pragma once
// HotkeyStatus: the application's record of the bound hotkey and the tray's
// hint line. Setup registers it with the shell (`app.manage(...)`) and fills
// the tray parts once the tray exists; the events thread writes it, the hotkey
// commands read it. Each part has its own lock and no two are held at once.
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "borvix/shell/app_handle.hpp"
#include "borvix/shell/tray.hpp"

namespace borvix::app {

struct HotkeyStatus {
  std::mutex bound_mutex;
  std::string spec;     // the hotkey text in force ("win+shift+q")
  std::string trigger;  // display text of the bound combination; empty when none

  std::mutex hint_text_mutex;
  std::string hint_text;

  // The tray icon and the id of its hint item; absent until the tray menu is built.
  std::mutex hint_item_mutex;
  std::shared_ptr<shell::TrayIcon> tray;
  std::optional<std::string> hint_item;
};

inline constexpr const char* kHintFormat = "Press {} to capture";
inline constexpr const char* kNoHotkeyHint = "No hotkey bound — open Borvix to set one";

// Records the hint text and has the main thread show it in the tray menu;
// returns once the main thread has done so (or dropped the closure).
void set_hotkey_hint(shell::AppHandle& app, HotkeyStatus& status, const std::string& text);

// {"default", "forced", "forcedBy", "spec", "trigger"}.
nlohmann::json hotkey_state_json(shell::AppHandle& app);

}  // namespace borvix::app
