#pragma once
// The archive's commands for the main window: archive_list, archive_open,
// archive_picture, archive_remove and archive_clear. All run as tasks.
#include "app/core/command_table.hpp"

namespace borvix::app {

void register_archive_commands(CommandTable& table);

}  // namespace borvix::app
