#pragma once
#include "app/core/command_table.hpp"

namespace borvix::app {

// The main window's account commands, all tasks: `account_status`,
// `usage_status`, `devices`, `forget_device` {id}, `start_checkout` {term?},
// `open_billing_portal`, `open_account_on_web`, `export_account`,
// `delete_account`.
void register_account_commands(CommandTable& table);

}  // namespace borvix::app
