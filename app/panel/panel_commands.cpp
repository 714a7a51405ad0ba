/*
 * Connects the panel to the core. One function enters the panel's commands in the command table;
 * the other fills the core's hooks with small forwarding lambdas, so the core reaches panel
 * operations through CoreHooks. The command handlers check what they were given, call the panel's
 * operations and turn an error into a failure answer; a command with nothing to report answers
 * null.
 */
#include "app/panel/panel_commands.hpp"

#include <fmt/format.h>

#include "app/panel/copy_picture.hpp"
#include "app/panel/handoff_text.hpp"
#include "app/panel/panel_flags.hpp"
#include "app/panel/panel_parking.hpp"
#include "app/panel/panel_sizing.hpp"
#include "app/panel/show_panel.hpp"

namespace borvix::app {

void register_panel_commands(CommandTable& table) {
  table.add("minimize_panel", CommandMode::MainThread, [](CommandCall& call) -> shell::InvokeAnswer {
    auto* window = call.window();
    if (!window) return fail(fmt::format("the command {} needs the calling window", call.command));
    park_panel(call.app, *window);
    return nullptr;
  });

  table.add("set_always_on_top", CommandMode::MainThread, [](CommandCall& call) -> shell::InvokeAnswer {
    auto on = call.args.flag("on");
    if (!on) return fail(on.error());
    // The answer is the value in force, which can differ from the requested one when the setting
    // could not be saved.
    return set_always_on_top(call.app, *on);
  });

  table.add("handoff_text", CommandMode::MainThread, [](CommandCall&) -> shell::InvokeAnswer {
    auto text = handoff_text();
    if (!text) return fail(std::string(message(text.error())));
    return *text;
  });

  // Unlike the other commands here, this one is not registered for the main thread; the picture is
  // copied out, decoded and put on the clipboard within the handler.
  table.add("copy_picture", CommandMode::Task, [](CommandCall&) -> shell::InvokeAnswer {
    auto sink = clipboard_sink();
    // A missing sink is worded like any other clipboard failure: "Could not copy: clipboard: there
    // is no clipboard in this session".
    if (!sink)
      return fail(
          copy_picture_failure_text(CopyError(CopyError::Kind::Clipboard, "there is no clipboard in this session")));
    if (auto copied = copy_picture(*sink); !copied) return fail(copy_picture_failure_text(copied.error()));
    return nullptr;
  });
}

void install_panel_hooks(CoreHooks& hooks) {
  hooks.show_panel = [](shell::AppHandle& app, shell::Window& panel, ScreenRect selection) {
    show_panel(app, panel, selection);
  };
  hooks.unpark_panel = [](shell::AppHandle& app, shell::Window& panel) { unpark_panel(app, panel); };
  hooks.dismiss_panel = [](shell::AppHandle& app, shell::Window& window) { dismiss_panel(app, window); };
  hooks.set_panel_capture_exclusion = [](shell::Window& panel, bool exclude) {
    set_panel_capture_exclusion(panel, exclude);
  };
  // Only stores the flag. Unlike set_always_on_top, it touches neither the window nor its taskbar
  // entry.
  hooks.set_panel_floats = [](bool floats) { PANEL_FLOATS = floats; };
  hooks.resize_windows_to_scale = [](shell::AppHandle& app, std::uint8_t percent) {
    resize_windows_to_scale(app, percent);
  };
  hooks.apply_panel_height = [](shell::AppHandle& app, double css_height) { apply_panel_height(app, css_height); };
}

}  // namespace borvix::app
