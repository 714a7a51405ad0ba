/*
 * Registers the appearance commands in the shared table, each as a small handler that ties a
 * page's call to one settings function. A handler with an argument reads it first and answers a
 * bad one with that argument's own error, so the setter behind it is not reached. Setters that can
 * fail pass through `answer`, which turns their typed result into what the page receives.
 */
#include "app/settings/settings_commands.hpp"

#include "app/settings/settings_state.hpp"
#include "app/settings/simple_setters.hpp"
#include "app/settings/ui_scale.hpp"
#include "app/theme/theme_changes.hpp"

namespace borvix::app {

namespace {

using shell::InvokeAnswer;

// A failure becomes its user-facing text, so the error kind does not reach the page. The `if
// constexpr` lets a setter with no value answer null, since there is nothing to return from it.
template <class T>
InvokeAnswer answer(const SettingsResult<T>& r) {
  if (!r) return fail(message(r.error()));
  if constexpr (std::is_void_v<T>) return nullptr;
  else return *r;
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  const auto main = CommandMode::MainThread;

  table.add("settings_state", main, [](CommandCall& call) -> InvokeAnswer { return settings_state(call.app); });

  table.add("set_theme", main, [](CommandCall& call) -> InvokeAnswer {
    auto id = call.args.text("id");
    if (!id) return fail(id.error());
    return answer(set_theme(call.app, *id));
  });

  table.add("set_transparency", main, [](CommandCall& call) -> InvokeAnswer {
    auto percent = call.args.byte("percent");
    if (!percent) return fail(percent.error());
    return answer(set_transparency(call.app, *percent));
  });

  table.add("set_stream_speed", main, [](CommandCall& call) -> InvokeAnswer {
    auto stop = call.args.byte("stop");
    if (!stop) return fail(stop.error());
    return answer(set_stream_speed(call.app, *stop));
  });

  // The page gets back the percent in force, which can differ from the one it sent: 240 is clamped
  // and answered as 200.
  table.add("set_ui_scale", main, [](CommandCall& call) -> InvokeAnswer {
    auto percent = call.args.byte("percent");
    if (!percent) return fail(percent.error());
    return answer(apply_ui_scale(call.app, *percent));
  });

  // Steps are signed, so -1 shrinks by one step, and 0 returns the scale to 100.
  table.add("nudge_ui_scale", main, [](CommandCall& call) -> InvokeAnswer {
    auto steps = call.args.int32("steps");
    if (!steps) return fail(steps.error());
    return answer(nudge_ui_scale(call.app, *steps));
  });

  // This setter returns a plain bool because it handles a failed save itself, so a bad argument is
  // the one error here.
  table.add("set_number_copies", main, [](CommandCall& call) -> InvokeAnswer {
    auto on = call.args.flag("on");
    if (!on) return fail(on.error());
    return set_number_copies(*on);
  });

  table.add("finish_welcome", main, [](CommandCall& call) -> InvokeAnswer {
    finish_welcome(call.app);
    return nullptr;
  });
}

}  // namespace borvix::app
