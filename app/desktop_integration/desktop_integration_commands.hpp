#pragma once
// Start at login, the capture shortcut, bug reports and the logs folder, as
// the pages and the core reach them: the commands set_autostart,
// autostart_enabled, send_report, report_text and open_logs (all on the main
// thread), and the core's hooks for the first-run seeds, the settings-state
// document and the core's own shortcut and diagnostics commands.
#include "app/core/command_table.hpp"
#include "app/core/core_hooks.hpp"

namespace borvix::app {

void register_desktop_integration_commands(CommandTable& table);
void install_desktop_integration_hooks(CoreHooks& hooks);

}  // namespace borvix::app
