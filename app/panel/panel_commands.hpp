#pragma once
#include "app/core/command_table.hpp"
#include "app/core/core_hooks.hpp"

namespace borvix::app {

// `minimize_panel`, `set_always_on_top` {on}, `handoff_text` (main thread) and
// `copy_picture` (a task).
void register_panel_commands(CommandTable& table);

// Fills the core's panel hooks with this module's operations.
void install_panel_hooks(CoreHooks& hooks);

}  // namespace borvix::app
