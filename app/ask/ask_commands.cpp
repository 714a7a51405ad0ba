/*
 * Registers the `follow_up` command; a question that cannot be read from the arguments fails the
 * call before any follow-up is started.
 */
#include "app/ask/ask_commands.hpp"

#include "app/ask/follow_up.hpp"

namespace borvix::app {

void register_ask_commands(CommandTable& table) {
  table.add("follow_up", CommandMode::MainThread, [](CommandCall& call) -> shell::InvokeAnswer {
    auto question = call.args.text("question");
    if (!question) return fail(question.error());
    follow_up(call.app, *question);
    return nullptr;
  });
}

}  // namespace borvix::app
