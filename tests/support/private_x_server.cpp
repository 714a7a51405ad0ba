#include "private_x_server.hpp"

#include <signal.h>

#include "ready_process.hpp"

namespace borvix::testing {

PrivateXServer::PrivateXServer(int width, int height, const std::vector<std::string>& args, int depth) {
  // Xvfb picks a free display number and prints it once it accepts connections.
  std::vector<std::string> argv = {
      "Xvfb",      "-displayfd", "1",
      "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
      "-nolisten", "tcp"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ReadyProcess started = start_ready_process(std::move(argv), /*quiet=*/true);
  pid_ = started.pid;
  if (started.number >= 0) display_ = ":" + std::to_string(started.number);
}

PrivateXServer::~PrivateXServer() { end_process(pid_, SIGTERM); }

}  // namespace borvix::testing
