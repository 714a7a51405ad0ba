#pragma once
// Which of the shell's own commands the three windows' pages may call. The
// app's own commands are not in the list: the shell lets them through for
// the app's own pages and `invoke_handler` is their only gate. Everything
// that changes a window, a setting, the process or an update goes through
// the app's commands, so the grant is read-only queries, events, and the two
// window changes of a frameless title strip: starting a drag and toggling
// maximisation.
#include <span>
#include <string_view>

#include "borvix/shell/access.hpp"

namespace borvix::app {

struct ShellGrant {
  std::string_view feature;  // what the command belongs to, for people reading the list
  std::string_view command;
};

// Every shell command the pages are granted, each once.
std::span<const ShellGrant> granted_shell_commands();
// The labels of the windows the grant covers.
std::span<const std::string_view> granted_windows();

// The access list handed to the shell.
shell::AccessList page_access_list();

}  // namespace borvix::app
