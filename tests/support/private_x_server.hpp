#pragma once
// An Xvfb of the test's own, for what the session's X server cannot show: a
// server started without an extension (RANDR, MIT-SHM), as some real ones are,
// or one whose screen has another colour depth.
// Started by the constructor, ended by the destructor.
#include <sys/types.h>

#include <string>
#include <vector>

namespace borvix::testing {

class PrivateXServer {
 public:
  // One screen of `width` x `height` at `depth` bits (24, 30, 16...); `args`
  // go to Xvfb as well (e.g. "-extension", "RANDR").
  PrivateXServer(int width, int height, const std::vector<std::string>& args, int depth = 24);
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
