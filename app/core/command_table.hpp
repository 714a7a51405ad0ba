#pragma once
// The table of commands the pages call. The shell hands every page call to
// `CommandTable::invoke` on the main thread; a command runs either there, inside
// the call, or as a task on the async runtime, and every call is answered
// exactly once, with a JSON value or an error text the page shows as it stands.
//
// Adding commands. Each subsystem keeps its commands in a file of its own with
// one function, for example
//
//   // app/archive/archive_commands.cpp
//   void register_archive_commands(borvix::app::CommandTable& table) {
//     table.add("archive_remove", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
//       auto id = call.args.text("id");         // argument error text on a bad value
//       if (!id) return fail(id.error());
//       if (auto r = archive_remove(*id); !r) return fail(r.error());
//       return nullptr;                          // JSON null: a reply of nothing
//     });
//   }
//
// and adds one line calling it to `register_all_commands` in app/main/commands.cpp.
// Read arguments in the order the command lists them and return at the first
// error. Commands that wait on the network, files, the clipboard or the updater
// are `Task`s; `MainThread` bodies may use windows (`call.window()`).
// Names are matched whole and case-sensitively; a name added twice is refused.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/command_args.hpp"
#include "borvix/shell/app_handle.hpp"
#include "borvix/shell/invoke.hpp"

namespace borvix::app {

enum class CommandMode { MainThread, Task };

struct CommandCall {
  shell::AppHandle& app;
  std::string_view command;
  std::string_view window_label;  // the calling window's label
  CommandArgs args;

  // The calling window; main-thread commands only. Null when it has gone.
  shell::Window* window() const { return app.get_window(window_label); }
};

using CommandBody = std::function<shell::InvokeAnswer(CommandCall&)>;

class CommandTable {
 public:
  // Runs a task; false when it cannot be started (the runtime is shutting down).
  using Spawner = std::function<bool(std::function<void()>)>;

  // Tasks run on `borvix::runtime()` threads meant for blocking work.
  CommandTable();
  explicit CommandTable(Spawner spawner);

  // False, and nothing added, when the name is already a command.
  bool add(std::string name, CommandMode mode, CommandBody body);
  bool contains(std::string_view name) const;
  std::vector<std::string> names() const;
  std::size_t size() const { return commands_.size(); }

  // Handles one page call. False for a name that is not a command: the request
  // is left untouched and the bridge answers it with its own refusal.
  bool invoke(shell::AppHandle& app, shell::InvokeRequest& request) const;

 private:
  struct Entry {
    CommandMode mode;
    CommandBody body;
  };
  static void run(const Entry& entry, shell::AppHandle& app, shell::InvokeRequest& request);

  Spawner spawner_;
  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace borvix::app
