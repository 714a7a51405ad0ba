/*
 * Connects the desktop operations to two callers: the pages, through named commands, and the core,
 * through hooks. Both sides are thin lambdas over the same functions, so set_autostart and the
 * apply_autostart hook end in the same call. A command that takes an argument checks it first and
 * fails before doing any work. Commands with no result to give answer null.
 */
#include "app/desktop_integration/desktop_integration_commands.hpp"

#include <system_error>

#include "app/core/open_with_shell.hpp"
#include "app/core/settings_store.hpp"
#include "app/desktop_integration/autostart.hpp"
#include "app/desktop_integration/bug_report.hpp"
#include "app/desktop_integration/capture_shortcut.hpp"
#include "app/desktop_integration/diagnostics.hpp"
#include "borvix/build_settings.hpp"

namespace borvix::app {

namespace {

using shell::InvokeAnswer;

// Failures are left alone: the page has nothing to show for them.
void open_logs_folder() {
  auto dir = logs_dir();
  if (!dir || !make_private_dir(*dir)) return;
  (void)open_with_shell(dir->string());
}

}  // namespace

void register_desktop_integration_commands(CommandTable& table) {
  const auto main = CommandMode::MainThread;

  table.add("set_autostart", main, [](CommandCall& call) -> InvokeAnswer {
    auto on = call.args.flag("on");
    if (!on) return fail(on.error());
    // The page gets the state apply_autostart reports, which need not be the one it asked for.
    return apply_autostart(*on);
  });

  table.add("autostart_enabled", main, [](CommandCall&) -> InvokeAnswer { return autostart_registered(); });

  table.add("send_report", main, [](CommandCall& call) -> InvokeAnswer {
    auto description = call.args.text("description");
    if (!description) return fail(description.error());
    const std::string link = report_mailto_link(*description, report_diagnostics_text(), build::support_email);
    // Success means the link was handed over for opening, not that a mail was sent.
    if (auto opened = open_with_shell(link); !opened) return fail(opened.error());
    return nullptr;
  });

  table.add("report_text", main, [](CommandCall& call) -> InvokeAnswer {
    auto description = call.args.text("description");
    if (!description) return fail(description.error());
    // Carries the same diagnostics as send_report, but hands the text back to the page and opens
    // nothing.
    return report_copy_text(*description, report_diagnostics_text());
  });

  table.add("open_logs", main, [](CommandCall&) -> InvokeAnswer {
    open_logs_folder();
    // The answer is null even when the folder could not be opened, because open_logs_folder
    // reports nothing.
    return nullptr;
  });
}

// Each assignment replaces what the hook held before. The lambdas capture nothing, so they depend
// on no object's lifetime.
void install_desktop_integration_hooks(CoreHooks& hooks) {
  hooks.autostart_registered = [] { return autostart_registered(); };
  hooks.apply_autostart = [](bool on) { return apply_autostart(on); };
  hooks.apply_capture_shortcut = [](bool on) { return apply_capture_shortcut(on); };
  hooks.capture_shortcut_path = [] { return capture_shortcut_path(); };
  hooks.report_diagnostics_text = [] { return report_diagnostics_text(); };
}

}  // namespace borvix::app
