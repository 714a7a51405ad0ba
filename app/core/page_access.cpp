/*
 * Holds two constant tables, shell commands and window labels, and combines them into the access
 * list for pages. Every command in the first table is granted to every window in the second, so
 * the tables can't express a command meant for one window only.
 */
#include "app/core/page_access.hpp"

#include <set>
#include <string>

namespace borvix::app {

namespace {

// Only the command string reaches the access list; the group text beside it plays no part in the
// grant.
constexpr ShellGrant kGrants[] = {
    {"application information", "shell:app.name"},
    {"application information", "shell:app.version"},
    {"application information", "shell:app.identifier"},
    {"events", "shell:event.emit"},
    {"events", "shell:event.emit_to"},
    {"windows", "shell:window.label"},
    {"windows", "shell:window.title"},
    {"windows", "shell:window.theme"},
    {"windows", "shell:window.scale_factor"},
    {"windows", "shell:window.inner_size"},
    {"windows", "shell:window.outer_size"},
    {"windows", "shell:window.outer_position"},
    {"windows", "shell:window.is_visible"},
    {"windows", "shell:window.is_minimized"},
    {"windows", "shell:window.is_maximized"},
    {"windows", "shell:window.is_focused"},
    {"windows", "shell:window.is_decorated"},
    {"windows", "shell:window.is_resizable"},
    {"windows", "shell:window.is_always_on_top"},
    {"windows", "shell:window.start_dragging"},
    {"windows", "shell:window.toggle_maximize"},
};

// A label added here receives all of kGrants at once.
constexpr std::string_view kWindows[] = {"panel", "settings", "welcome"};

}  // namespace

std::span<const ShellGrant> granted_shell_commands() { return kGrants; }
std::span<const std::string_view> granted_windows() { return kWindows; }

shell::AccessList page_access_list() {
  std::set<std::string> labels(std::begin(kWindows), std::end(kWindows));
  shell::AccessList list;
  for (const auto& g : kGrants) list.grant(std::string(g.command), labels);
  return list;
}

}  // namespace borvix::app
