#include "borvix/shell/builder.hpp"

namespace borvix::shell {

void DeepLinks::take_arguments(const std::vector<std::string>& argv) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 1; i < argv.size(); ++i)
    for (const auto& scheme : schemes_)
      if (argv[i].starts_with(scheme + "://")) links_.push_back(argv[i]);
}

std::vector<std::string> DeepLinks::links() const {
  std::lock_guard lock(mutex_);
  return links_;
}

std::string_view message(ShellError e) {
  switch (e) {
    case ShellError::DisplayUnavailable:
      return "the display could not be opened";
    case ShellError::SingleInstance:
      return "the single-instance claim failed";
    case ShellError::DuplicateWindow:
      return "two windows share one label";
    case ShellError::WindowCreation:
      return "a window could not be created";
  }
  return "shell failure";
}

}  // namespace borvix::shell
