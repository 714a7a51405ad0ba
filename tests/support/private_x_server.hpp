#pragma once
// An X server of the test's own (Xvfb), for tests that end it under a
// running program; the session's server must outlive every test. While one
// exists, DISPLAY names it, so programs the test starts and the shell
// commands it runs use it; the session's display comes back afterwards.
#include <sys/types.h>

#include <optional>
#include <string>

namespace borvix::testing {

class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();  // ends the server if it still runs, restores DISPLAY
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", empty when the server did not start.
  const std::string& display() const { return display_; }
  // Kills the server outright, as a crash or a lost remote session would.
  void kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> session_display_;
};

}  // namespace borvix::testing
