#pragma once
// An Xvfb of the test's own, for what the session's X server cannot show: a
// server started without an extension (RANDR, MIT-SHM), as some real ones are.
// Started by the constructor, ended by the destructor.
#include <sys/types.h>

#include <string>
#include <vector>

namespace borvix::testing {

class PrivateXServer {
 public:
  // One 24-bit screen of `width` x `height`; `args` go to Xvfb as well
  // (e.g. "-extension", "RANDR").
  PrivateXServer(int width, int height, const std::vector<std::string>& args);
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N"; empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace borvix::testing
