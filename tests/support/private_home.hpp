#pragma once
// A private set of XDG folders under /tmp, so each run of the program starts
// as a fresh install with its own single-instance socket, and a way to start
// programs with them.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace borvix::testing {

class PrivateHome {
 public:
  // `prefix` names the folder; keep it short, the socket's path must fit a Unix address.
  explicit PrivateHome(const std::string& prefix);
  ~PrivateHome();  // removes the folders
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The user has finished the welcome; `hotkey_settled` also keeps them on the default hotkey.
  void mark_onboarded(bool hotkey_settled) const;
  // This process's environment with the XDG and Borvix variables replaced by
  // the private folders; tests may add to it.
  std::vector<std::string>& environment() { return env_; }

  // Starts `program` with the environment; its standard error (and output,
  // when `with_stdout`) goes to `log_name` in the root. -1 when it cannot start.
  pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& log_name,
              bool with_stdout = true) const;

 private:
  std::filesystem::path root_;
  std::vector<std::string> env_;
};

}  // namespace borvix::testing
