#include "private_x_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace borvix::testing {

PrivateXServer::PrivateXServer(int width, int height, const std::vector<std::string>& args) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  // Xvfb picks a free display number and writes it to this descriptor once it
  // accepts connections.
  std::vector<std::string> all = {
      "Xvfb",      "-displayfd", std::to_string(ready[1]),
      "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
      "-nolisten", "tcp"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  FILE* f = ::fdopen(ready[0], "r");
  int number = -1;
  if (f && std::fscanf(f, "%d", &number) == 1 && number >= 0) display_ = ":" + std::to_string(number);
  if (f) {
    std::fclose(f);
  } else {
    ::close(ready[0]);
  }
}

PrivateXServer::~PrivateXServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace borvix::testing
