/*
 * Runs a helper with its standard output on a pipe and blocks until it prints a number or closes
 * that output; the caller later ends it by pid.
 */
#include "ready_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace borvix::testing {

ReadyProcess start_ready_process(std::vector<std::string> all, bool quiet) {
  ReadyProcess started;
  int out[2];
  if (all.empty() || ::pipe(out) != 0) return started;
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (::posix_spawnp(&started.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // With the parent's write end closed, a helper that exits without printing gives end of file
  // here, not an endless wait.
  FILE* f = ::fdopen(out[0], "r");
  long number = -1;
  if (f && std::fscanf(f, "%ld", &number) == 1) started.number = number;
  if (f) {
    std::fclose(f);
  } else {
    ::close(out[0]);
  }
  return started;
}

void end_process(pid_t pid, int signal) {
  // kill takes 0 and -1 as many processes at once, so a failed start's -1 must stop here.
  if (pid <= 0) return;
  ::kill(pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace borvix::testing
