#pragma once
// Which of the shell's own commands a page may call. App commands (anything
// outside the "shell:" namespace) are not gated for the app's own pages.
#include <set>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::shell {

inline constexpr std::string_view kShellCommandPrefix = "shell:";

inline bool is_shell_command(std::string_view command) { return command.starts_with(kShellCommandPrefix); }

enum class AccessError { NotGranted, ForeignOrigin, UnknownWindow };
std::string_view message(AccessError e);

// A refusal's text for the page; it names the command.
std::string refusal_text(AccessError e, std::string_view command, std::string_view label);

// The app builds its list with the rest of its shell configuration; a list
// with no grants refuses every shell command.
class AccessList {
 public:
  // Grants `command` to the windows whose labels are given, for local pages.
  void grant(std::string command, std::set<std::string> labels);

  // `local` is true when the calling page came from the app's own scheme.
  Result<void, AccessError> check(std::string_view command, std::string_view label, bool local) const;

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::pair<std::string, std::string>, std::less<>> grants_;  // (command, label)
};

}  // namespace borvix::shell
