#pragma once
// The pages' update commands: `check_for_update`, `update_state`, `install_update`.
#include "app/core/command_table.hpp"

namespace borvix::app {

void register_update_commands(CommandTable& table);

}  // namespace borvix::app
