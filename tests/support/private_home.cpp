/*
 * Builds a throwaway directory tree under /tmp and starts programs whose XDG variables point into
 * it. The constructor prepares the directories and the environment once, each spawn reuses that
 * environment and logs into the tree, and the destructor deletes it all, logs included.
 */
#include "private_home.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <string_view>

extern char** environ;

namespace borvix::testing {

namespace fs = std::filesystem;

PrivateHome::PrivateHome(const std::string& prefix) {
  static int runs = 0;
  // The pid separates concurrent processes and the counter separates instances within one: prefix
  // "t" in process 41 gives /tmp/t-41-0, then /tmp/t-41-1.
  root_ = fs::path("/tmp") / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
  fs::remove_all(root_);
  for (const char* d : {"config", "data", "state", "cache", "runtime"}) fs::create_directories(root_ / d);
  // The XDG specification wants the runtime directory accessible to its owner alone, whatever the
  // umask left.
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(root_ / "config" / "com.tellarbow.borvix");
  env_ = {"XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
          "XDG_STATE_HOME=" + (root_ / "state").string(), "XDG_CACHE_HOME=" + (root_ / "cache").string(),
          "XDG_RUNTIME_DIR=" + (root_ / "runtime").string()};
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    // Inherited XDG_ and BORVIX_ variables are dropped so the developer's own session cannot steer
    // the program under test.
    if (!v.starts_with("XDG_") && !v.starts_with("BORVIX_")) env_.emplace_back(v);
  }
}

PrivateHome::~PrivateHome() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PrivateHome::mark_onboarded(bool hotkey_settled) const {
  std::ofstream(root_ / "config" / "com.tellarbow.borvix" / "onboarded") << "done\n";
  if (hotkey_settled) std::ofstream(root_ / "config" / "com.tellarbow.borvix" / "hotkey-default-settled") << "done\n";
}

pid_t PrivateHome::spawn(const std::string& program, const std::vector<std::string>& args, const std::string& log_name,
                         bool with_stdout) const {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = env_;
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (root_ / log_name).string();
  if (with_stdout)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // With both streams on the log there are two separate opens of one file; O_APPEND stops them
  // overwriting each other.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Nothing here waits for the child, so reaping it falls to the caller; -1 means it did not
  // start.
  return pid;
}

}  // namespace borvix::testing
