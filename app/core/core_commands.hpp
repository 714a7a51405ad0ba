#pragma once
// The commands the core carries out itself: dismiss, hide_window,
// minimize_window, resize_panel, set_archive_enabled,
// set_panel_screenshottable, set_capture_shortcut, capture_shortcut_enabled,
// recording_hotkey, set_tier, report_diagnostics and open_legal. All run on
// the main thread. A command that needs a hook (core_hooks.hpp) is added only
// when that hook is filled, so the table never offers a command this build
// cannot carry out.
#include <string_view>

#include "app/core/command_table.hpp"

namespace borvix::app {

void register_core_commands(CommandTable& table);

// The switch setters' rule: write the switch; when that fails, log
// "could not save the {words} setting: {error}" and answer what the file says.
bool save_switch_in_force(std::string_view file, bool on, std::string_view no_dir_text, std::string_view words);

}  // namespace borvix::app
