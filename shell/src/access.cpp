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

AccessList AccessList::standard() {
  static constexpr const char* kGranted[] = {
      "shell:app.name",
      "shell:app.version",
      "shell:app.identifier",
      "shell:event.emit",
      "shell:event.emit_to",
      "shell:window.label",
      "shell:window.title",
      "shell:window.theme",
      "shell:window.scale_factor",
      "shell:window.inner_size",
      "shell:window.outer_size",
      "shell:window.outer_position",
      "shell:window.is_visible",
      "shell:window.is_minimized",
      "shell:window.is_maximized",
      "shell:window.is_focused",
      "shell:window.is_decorated",
      "shell:window.is_resizable",
      "shell:window.is_always_on_top",
      "shell:window.start_dragging",
      "shell:window.toggle_maximize",
  };
  AccessList list;
  for (const char* command : kGranted) list.grant(command, {"panel", "settings", "welcome"});
  return list;
}

}  // namespace borvix::shell
