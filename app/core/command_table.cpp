#include "app/core/command_table.hpp"

#include <exception>
#include <memory>

#include "borvix/common/log.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::app {

CommandTable::CommandTable()
    : CommandTable([](std::function<void()> task) { return runtime().spawn_blocking(std::move(task)); }) {}

CommandTable::CommandTable(Spawner spawner) : spawner_(std::move(spawner)) {}

bool CommandTable::add(std::string name, CommandMode mode, CommandBody body) {
  auto [it, inserted] = commands_.try_emplace(std::move(name), Entry{mode, std::move(body)});
  if (!inserted) logf("the command {} is registered twice; keeping the first", it->first);
  return inserted;
}

bool CommandTable::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

void CommandTable::run(const Entry& entry, shell::AppHandle& app, shell::InvokeRequest& request) {
  shell::InvokeAnswer answer;
  // A body is not meant to throw; if one does, the page still gets its answer
  // and the handler keeps serving.
  try {
    CommandCall call{app, request.command, request.window_label, CommandArgs(request.command, request.args)};
    answer = entry.body(call);
  } catch (const std::exception& e) {
    logf("the command {} failed: {}", request.command, e.what());
    answer = fail(std::string("the command failed: ") + e.what());
  } catch (...) {
    logf("the command {} failed", request.command);
    answer = fail("the command failed");
  }
  request.resolver.answer(std::move(answer));
}

bool CommandTable::invoke(shell::AppHandle& app, shell::InvokeRequest& request) const {
  auto it = commands_.find(request.command);
  if (it == commands_.end()) return false;
  const Entry& entry = it->second;
  if (entry.mode == CommandMode::MainThread) {
    run(entry, app, request);
    return true;
  }
  // The task owns the call; the table outlives every task (it lives as long as
  // the application), so the entry is borrowed.
  auto owned = std::make_shared<shell::InvokeRequest>(std::move(request));
  bool started = spawner_([&entry, &app, owned] { run(entry, app, *owned); });
  if (!started) owned->resolver.reject("Borvix is shutting down.");
  return true;
}

}  // namespace borvix::app
