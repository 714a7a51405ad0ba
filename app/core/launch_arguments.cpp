/*
 * Sorts a command line into one of three actions, scanning for a link first and for the capture
 * flag second.
 */
#include "app/core/launch_arguments.hpp"

namespace borvix::app {

std::optional<std::string> find_launch_link(const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (argv[i].size() >= kLinkPrefix.size() && std::string_view(argv[i]).starts_with(kLinkPrefix)) return argv[i];
  return std::nullopt;
}

bool has_capture_argument(const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == kCaptureArgument) return true;
  return false;
}

LaunchAction classify_launch(const std::vector<std::string>& argv) {
  if (auto link = find_launch_link(argv)) return LaunchLink{std::move(*link)};
  if (has_capture_argument(argv)) return LaunchCapture{};
  return LaunchShowMain{};
}

}  // namespace borvix::app
