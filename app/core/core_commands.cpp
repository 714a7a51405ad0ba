/*
 * Registers the commands for windows, settings, the hotkey, the tier and the legal documents, all
 * of them run on the main thread. Those that depend wholly on a hook are added only if that hook
 * is set when register_core_commands runs, so the hooks have to be in place before it. Handlers
 * that take an argument read it first and return its error text before changing anything. Switches
 * are saved through save_switch_in_force, whose result is what the page is told.
 */
#include "app/core/core_commands.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>

#include "app/core/core_hooks.hpp"
#include "app/core/current_tier.hpp"
#include "app/core/main_thread_closures.hpp"
#include "app/core/open_with_shell.hpp"
#include "app/core/settings_store.hpp"
#include "app/core/window_lifecycle.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/common/env.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {

using shell::InvokeAnswer;

// JSON null, the answer of a command that succeeded and has no value to give.
const nlohmann::json kNothing = nullptr;

InvokeAnswer no_window(const CommandCall& call) {
  return fail(fmt::format("the command {} needs the calling window", call.command));
}

InvokeAnswer open_answer(TextResult<void> opened) {
  if (!opened) return fail(opened.error());
  return kNothing;
}

// Lets the caller join with a single "/": a base ending in "//" and the document "terms" still
// give one slash between them.
std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Returns the value to show, not whether the save worked. If turning a switch on fails to save,
// the setting is read again, so the page gets false when the stored one is still off.
bool save_switch_in_force(std::string_view file, bool on, std::string_view no_dir_text, std::string_view words) {
  auto saved = write_switch_setting(file, on, no_dir_text);
  if (saved) return on;
  logf("could not save the {} setting: {}", words, saved.error());
  return read_switch(file);
}

void register_core_commands(CommandTable& table) {
  // A copy taken once: a hook set after this point adds no command, and each handler keeps its own
  // copy of the hook it needs.
  const CoreHooks hooks = core_hooks();
  const auto main = CommandMode::MainThread;

  if (hooks.dismiss_panel) {
    table.add("dismiss", main, [dismiss = hooks.dismiss_panel](CommandCall& call) -> InvokeAnswer {
      auto* w = call.window();
      if (!w) return no_window(call);
      dismiss(call.app, *w);
      return kNothing;
    });
  }

  // The window is looked up only to refuse a call whose window has gone; hiding itself works by
  // label.
  table.add("hide_window", main, [](CommandCall& call) -> InvokeAnswer {
    if (!call.window()) return no_window(call);
    hide_app_window(call.app, call.window_label);
    return kNothing;
  });

  table.add("minimize_window", main, [](CommandCall& call) -> InvokeAnswer {
    auto* w = call.window();
    if (!w) return no_window(call);
    (void)w->minimize();
    return kNothing;
  });

  if (hooks.apply_panel_height) {
    table.add("resize_panel", main, [apply = hooks.apply_panel_height](CommandCall& call) -> InvokeAnswer {
      auto height = call.args.number("height");
      if (!height) return fail(height.error());
      // A NaN, infinite, zero or negative height is ignored and answered like a success, so the
      // hook only ever gets a finite, positive one.
      if (!std::isfinite(*height) || *height <= 0) return kNothing;
      // The window work runs after this call has been answered.
      (void)call.app.run_on_main_thread([&app = call.app, apply, h = *height] { apply(app, h); });
      return kNothing;
    });
  }

  table.add("set_archive_enabled", main, [](CommandCall& call) -> InvokeAnswer {
    auto on = call.args.flag("on");
    if (!on) return fail(on.error());
    return save_switch_in_force("archive", *on, "no config directory to save the archive setting in", "archive");
  });

  // The setting and the hook have opposite senses: on means the panel is not excluded from
  // capture. With on false it is excluded, unless BORVIX_DEBUG_ALLOW_SELF_CAPTURE is non-empty.
  // The command exists even without the hook, and then only saves the setting.
  table.add("set_panel_screenshottable", main,
            [exclude = hooks.set_panel_capture_exclusion](CommandCall& call) -> InvokeAnswer {
              auto on = call.args.flag("on");
              if (!on) return fail(on.error());
              bool in_force = save_switch_in_force("panel-screenshottable", *on,
                                                   "no config directory to save the panel setting in",
                                                   "panel screenshot");
              // The live panel follows what was asked, even when the save failed.
              if (auto* panel = call.app.get_window(kPanelLabel); panel && exclude)
                exclude(*panel, !*on && !env_nonempty("BORVIX_DEBUG_ALLOW_SELF_CAPTURE"));
              // The setting as stored, which after a failed save can differ from what was just
              // applied to the live panel.
              return in_force;
            });

  if (hooks.apply_capture_shortcut) {
    table.add("set_capture_shortcut", main, [apply = hooks.apply_capture_shortcut](CommandCall& call) -> InvokeAnswer {
      auto on = call.args.flag("on");
      if (!on) return fail(on.error());
      return apply(*on);
    });
  }

  if (hooks.capture_shortcut_path) {
    table.add("capture_shortcut_enabled", main, [path = hooks.capture_shortcut_path](CommandCall&) -> InvokeAnswer {
      auto p = path();
      std::error_code ec;
      // The shortcut counts as enabled when its file exists. With the error_code overload a failed
      // lookup reads as false instead of throwing.
      return p.has_value() && std::filesystem::is_regular_file(*p, ec);
    });
  }

  // Suspends the global hotkey while the page records a new one and resumes it afterwards, so each
  // call with true needs a later one with false. A failed send is only logged, and the page gets
  // null either way.
  table.add("recording_hotkey", main, [](CommandCall& call) -> InvokeAnswer {
    auto active = call.args.flag("active");
    if (!active) return fail(active.error());
    if (*active) {
      if (auto r = capture::send_to_capture_thread(capture::cmd::SuspendHotkey{}); !r)
        logf("could not release the hotkey for the recorder: {}", r.error());
    } else {
      if (auto r = capture::send_to_capture_thread(capture::cmd::ResumeHotkey{}); !r)
        logf("could not restore the hotkey after recording: {}", r.error());
    }
    return kNothing;
  });

  table.add("set_tier", main, [](CommandCall& call) -> InvokeAnswer {
    auto label = call.args.text("label");
    if (!label) return fail(label.error());
    // A label that is not exactly four bytes long is refused before parse_tier sees it.
    auto tier = label->size() == 4 ? parse_tier(*label) : std::nullopt;
    if (!tier) return fail(fmt::format("{} is not a tier", *label));
    // Memory is updated before the file, so the choice does not depend on the write succeeding.
    store_current_tier(*tier);
    // A failed write is silent; the tier in memory holds for this run.
    (void)write_text_setting("tier", *tier == kTierBest ? "best" : "fast", "no config directory to save the tier in");
    return kNothing;
  });

  if (hooks.report_diagnostics_text) {
    // The text is produced afresh on each call, not at registration.
    table.add("report_diagnostics", main,
              [text = hooks.report_diagnostics_text](CommandCall&) -> InvokeAnswer { return text(); });
  }

  table.add("open_legal", main, [](CommandCall& call) -> InvokeAnswer {
    auto document = call.args.text("document");
    if (!document) return fail(document.error());
    // The match is exact, so the address opened can end only in one of these three words; "Terms"
    // gets the error text.
    if (*document != "terms" && *document != "privacy" && *document != "refunds")
      return fail(fmt::format("there is no {} document", *document));
    return open_answer(open_with_shell(without_trailing_slashes(client::site_base_url()) + "/" + *document));
  });
}

}  // namespace borvix::app
