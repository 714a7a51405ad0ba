#include <gtest/gtest.h>

#include "harness.hpp"

namespace borvix::shell::test {
namespace {

std::vector<WindowConfig> app_windows(const std::string& panel_title) {
  auto welcome = window("welcome", "index.html", "Welcome test");
  welcome.center = true;
  welcome.resizable = false;
  welcome.transparent = true;
  welcome.decorations = false;
  auto settings = window("settings", "index.html", "Settings test");
  settings.center = true;
  settings.decorations = false;
  auto panel = window("panel", "index.html", panel_title);
  panel.focus = false;
  panel.always_on_top = true;
  panel.skip_taskbar = true;
  panel.decorations = false;
  panel.transparent = true;
  return {welcome, settings, panel};
}

TEST(ShellWindows, ExistHiddenBeforeSetupAndThePanelFloatsWithoutTaskbarEntry) {
  Harness h;
  std::string panel_title = "Panel " + h.identifier;
  std::vector<std::pair<std::string, bool>> at_setup;
  std::string panel_state;
  std::string focus_owner;
  auto b = h.builder();
  b.windows(app_windows(panel_title));
  b.setup([&](AppHandle& app) -> TextResult<void> {
    for (const auto& label : app.window_labels()) at_setup.emplace_back(label, app.get_window(label)->is_visible());
    app.get_window("panel")->show();
    // Once the window manager has mapped the panel, read its state as other clients see it.
    g_timeout_add(50, +[](gpointer p) -> gboolean {
      auto* ctx = static_cast<std::tuple<AppHandle*, std::string*, std::string*>*>(p);
      auto [app, title, state] = *ctx;
      std::string id = command_output("xdotool search --onlyvisible --name \"" + *title + "\"");
      if (id.empty()) return G_SOURCE_CONTINUE;
      *state = command_output("xprop -id " + id.substr(0, id.find('\n')) + " _NET_WM_STATE");
      app->request_exit(0);
      delete ctx;
      return G_SOURCE_REMOVE;
    }, new std::tuple<AppHandle*, std::string*, std::string*>(&app, &panel_title, &panel_state));
    return {};
  });
  EXPECT_EQ(h.run(b), 0);
  ASSERT_FALSE(h.timed_out);
  std::vector<std::pair<std::string, bool>> expected = {{"welcome", false}, {"settings", false}, {"panel", false}};
  EXPECT_EQ(at_setup, expected);
  EXPECT_NE(panel_state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << panel_state;
  EXPECT_NE(panel_state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << panel_state;
}

}  // namespace
}  // namespace borvix::shell::test
