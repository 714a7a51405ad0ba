#pragma once
// The appearance commands the pages call: settings_state, set_theme,
// set_transparency, set_stream_speed, set_ui_scale, nudge_ui_scale,
// set_number_copies and finish_welcome. All run on the main thread.
#include "app/core/command_table.hpp"

namespace borvix::app {

void register_settings_commands(CommandTable& table);

}  // namespace borvix::app
