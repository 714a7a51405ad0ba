#include "borvix/shell/access.hpp"

#include <fmt/format.h>

namespace borvix::shell {

std::string_view message(AccessError e) {
  switch (e) {
    case AccessError::NotGranted:
      return "the window's access list does not grant it";
    case AccessError::ForeignOrigin:
      return "the calling page is not one of the app's own pages";
    case AccessError::UnknownWindow:
      return "the calling window has no access list";
  }
  return "refused";
}

std::string refusal_text(AccessError e, std::string_view command, std::string_view label) {
  return fmt::format("{} not allowed for window \"{}\": {}", command, label, message(e));
}

void AccessList::grant(std::string command, std::set<std::string> labels) {
  for (const auto& label : labels) {
    windows_.insert(label);
    grants_.emplace(command, label);
  }
}

Result<void, AccessError> AccessList::check(std::string_view command, std::string_view label, bool local) const {
  if (!local) return make_unexpected(AccessError::ForeignOrigin);
  if (!is_shell_command(command)) return {};
  if (!windows_.contains(label)) return make_unexpected(AccessError::UnknownWindow);
  if (!grants_.contains(std::pair<std::string, std::string>(command, label)))
    return make_unexpected(AccessError::NotGranted);
  return {};
}

}  // namespace borvix::shell
