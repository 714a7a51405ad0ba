#pragma once
// What a launch's command line asks for. The first argument (the program path)
// is never looked at.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace borvix::app {

inline constexpr std::string_view kLinkPrefix = "borvix://";
inline constexpr std::string_view kCaptureArgument = "--capture";

// The first argument after the program path that is at least nine bytes long
// and begins with "borvix://" (bytes, case-sensitive).
std::optional<std::string> find_launch_link(const std::vector<std::string>& argv);
// Whether an argument after the program path is exactly "--capture".
bool has_capture_argument(const std::vector<std::string>& argv);

struct LaunchLink {
  std::string link;
};
struct LaunchCapture {};
struct LaunchShowMain {};
using LaunchAction = std::variant<LaunchLink, LaunchCapture, LaunchShowMain>;

// A link wins over "--capture"; with neither, the main window is shown.
LaunchAction classify_launch(const std::vector<std::string>& argv);

}  // namespace borvix::app
