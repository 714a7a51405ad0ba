#pragma once
#include "app/core/command_table.hpp"

namespace borvix::app {

// `follow_up` {question}: runs on the main thread and answers nothing; the
// outcome reaches the panel as events.
void register_ask_commands(CommandTable& table);

}  // namespace borvix::app
