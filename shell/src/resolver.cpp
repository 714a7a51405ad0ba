/*
 * Passes one command's answer to its sink at most once, however many copies of the Resolver exist,
 * since they all share one State.
 */
#include <atomic>

#include "borvix/shell/invoke.hpp"

namespace borvix::shell {

struct Resolver::State {
  std::string command;
  Sink sink;
  std::atomic<bool> answered{false};

  bool deliver(InvokeAnswer answer) {
    // The exchange lets a single caller through even when two threads answer at the same moment;
    // later ones get false and their answer is dropped.
    if (answered.exchange(true)) return false;
    if (sink) sink(std::move(answer));
    return true;
  }

  // The last copy went away: a page must never wait for ever.
  ~State() {
    if (!answered.load() && sink) sink(fail("the command " + command + " ended without an answer"));
  }
};

Resolver::Resolver(std::string command, Sink sink) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
}

bool Resolver::answer(InvokeAnswer answer) const { return state_->deliver(std::move(answer)); }
bool Resolver::resolve(nlohmann::json value) const { return answer(InvokeAnswer(std::move(value))); }
bool Resolver::reject(std::string message) const { return answer(fail(std::move(message))); }
bool Resolver::answered() const { return state_->answered.load(); }

}  // namespace borvix::shell
