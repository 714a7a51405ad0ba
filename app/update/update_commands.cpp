/*
 * Connects three command names to the update functions. The check runs as a task because it blocks
 * until the server has answered; install_update answers null on success and passes on the error
 * otherwise.
 */
#include "app/update/update_commands.hpp"

#include "app/update/update_check.hpp"
#include "app/update/update_install.hpp"
#include "app/update/update_state.hpp"

namespace borvix::app {

void register_update_commands(CommandTable& table) {
  table.add("check_for_update", CommandMode::Task,
            [](CommandCall& call) -> shell::InvokeAnswer { return update_state_json(run_update_check(call.app)); });
  table.add("update_state", CommandMode::MainThread,
            [](CommandCall&) -> shell::InvokeAnswer { return update_state_json(current_update_state()); });
  table.add("install_update", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    if (auto r = install_update(call.app); !r) return fail(r.error());
    return nullptr;
  });
}

}  // namespace borvix::app
