#pragma once
#include "app/core/command_table.hpp"

namespace borvix::app {

// Adds every subsystem's commands to the table, once, before the loop runs.
void register_all_commands(CommandTable& table);

}  // namespace borvix::app
