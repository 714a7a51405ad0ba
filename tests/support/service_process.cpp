/*
 * Starts the server, keeps the port it reports, and signals and reaps it once.
 */
#include "service_process.hpp"

#include <signal.h>

#include "ready_process.hpp"

namespace borvix::testing {

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BORVIX_BINARY_DIR "/server/borvix-server", "--port", "0", "--control"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Its first line is the port it bound.
  const ReadyProcess started = start_ready_process(std::move(argv));
  pid_ = started.pid;
  if (started.number > 0) port_ = static_cast<int>(started.number);
}

ServerProcess::~ServerProcess() { end(SIGTERM); }

void ServerProcess::kill_now() { end(SIGKILL); }

void ServerProcess::end(int signal) {
  end_process(pid_, signal);
  // After kill_now the destructor finds -1 and does nothing, rather than signal a pid the system
  // may have given to another process.
  pid_ = -1;
}

}  // namespace borvix::testing
