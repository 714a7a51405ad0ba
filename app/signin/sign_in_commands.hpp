#pragma once
#include "app/core/command_table.hpp"

namespace borvix::app {

// `save_token` {token} (task), `sign_out`, `open_signin`, `open_email_signin`
// (main thread).
void register_sign_in_commands(CommandTable& table);

}  // namespace borvix::app
