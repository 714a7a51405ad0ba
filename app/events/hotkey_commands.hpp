#pragma once
// The settings page's hotkey commands: `set_hotkey`, `reset_hotkey`,
// `hotkey_state`. A change is recorded in REQUESTED_HOTKEY and handed to the
// capture thread; its answer arrives later as "borvix://hotkey".
#include <nlohmann/json.hpp>
#include <string>

#include "app/core/command_table.hpp"
#include "borvix/common/result.hpp"

namespace borvix::app {

inline constexpr const char* kHotkeyForced = "BORVIX_HOTKEY is set, so it decides the hotkey for this run.";

TextResult<nlohmann::json> set_hotkey(const std::string& spec);
TextResult<nlohmann::json> reset_hotkey();

void register_hotkey_commands(CommandTable& table);

}  // namespace borvix::app
