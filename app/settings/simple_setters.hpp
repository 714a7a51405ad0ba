#pragma once
// The setters of the simple appearance values: clamp, write the file, tell
// whoever follows the value, answer the value in force. Main thread.
#include <cstdint>

#include "app/settings/settings_error.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// 1..10 into "stream-speed"; emits "borvix://stream-speed" with the stop's rate.
SettingsResult<std::uint8_t> set_stream_speed(shell::AppHandle& app, std::uint8_t stop);
// At most 50 into "transparency"; emits "borvix://transparency".
SettingsResult<std::uint8_t> set_transparency(shell::AppHandle& app, std::uint8_t percent);
// Writes "copy-numbers" and tells the capture thread. Never fails: a failed
// write is logged and the file read back.
bool set_number_copies(bool on);
// Marks the welcome finished and hides the "welcome" window.
void finish_welcome(shell::AppHandle& app);

}  // namespace borvix::app
