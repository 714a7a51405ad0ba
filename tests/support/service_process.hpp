#pragma once
// borvix-server on a free loopback port, with its test control routes, for
// one test: started by the constructor, stopped by the destructor.
#include <sys/types.h>

#include <string>
#include <vector>

namespace borvix::testing {

class ServerProcess {
 public:
  // `args` follow "--port 0 --control" (a token, an updates folder).
  explicit ServerProcess(const std::vector<std::string>& args);
  ~ServerProcess();  // ends it with SIGTERM
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The service vanishes at once (SIGKILL), as a crash would end it.
  void kill_now();

  // The port it printed; 0 when it did not start.
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void end(int signal);

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace borvix::testing
