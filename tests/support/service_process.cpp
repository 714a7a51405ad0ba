#include "service_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace borvix::testing {

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return;
  std::vector<std::string> all = {BORVIX_BINARY_DIR "/server/borvix-server", "--port", "0", "--control"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Its first line is the port it bound.
  FILE* f = ::fdopen(out[0], "r");
  int port = 0;
  if (f && std::fscanf(f, "%d", &port) == 1) port_ = port;
  if (f) {
    std::fclose(f);
  } else {
    ::close(out[0]);
  }
}

ServerProcess::~ServerProcess() { end(SIGTERM); }

void ServerProcess::kill_now() { end(SIGKILL); }

void ServerProcess::end(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace borvix::testing
