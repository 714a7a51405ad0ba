/*
 * Fills the command table by passing it to each subsystem's register function in turn; app_main
 * does this before it builds the shell, whose invoke handler then dispatches through the same
 * table.
 */
#include "app/main/commands.hpp"

#include "app/archive/archive_commands.hpp"
#include "app/account/account_commands.hpp"
#include "app/ask/ask_commands.hpp"
#include "app/core/core_commands.hpp"
#include "app/desktop_integration/desktop_integration_commands.hpp"
#include "app/settings/settings_commands.hpp"
#include "app/events/hotkey_commands.hpp"
#include "app/panel/panel_commands.hpp"
#include "app/signin/sign_in_commands.hpp"
#include "app/update/update_commands.hpp"

namespace borvix::app {

// A further subsystem's commands become callable only once its register function is added here.
void register_all_commands(CommandTable& table) {
  register_core_commands(table);
  register_settings_commands(table);
  register_ask_commands(table);
  register_sign_in_commands(table);
  register_hotkey_commands(table);
  register_panel_commands(table);
  register_account_commands(table);
  register_archive_commands(table);
  register_desktop_integration_commands(table);
  register_update_commands(table);
}

}  // namespace borvix::app
