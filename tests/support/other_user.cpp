/*
 * Runs the current test binary again through setpriv under another uid, then reports what it
 * printed and how it ended. Arguments and environment are flattened into null-terminated pointer
 * arrays for posix_spawn, and one pipe brings both output streams back. The child is reaped only
 * after that pipe reaches end of file.
 */
#include "other_user.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

namespace borvix::testing {

bool can_become_other_user() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

OtherUserRun run_self_as_other_user(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  OtherUserRun run;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return run;
  const std::string id = std::to_string(kOtherUid);
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                   self.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The caller's entries go first because glibc's getenv returns the first match, so they win over
  // inherited duplicates.
  std::vector<std::string> env = environment;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int fds[2];
  // Close-on-exec drops the raw pipe ends in the child; the dup2 copies on stdout and stderr lack
  // the flag and survive.
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return run;
  }
  char buf[4096];
  // Draining before waitpid matters: a child blocked on a full pipe would never exit.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      run.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Follows the shell's convention: death by signal 9 gives 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace borvix::testing
