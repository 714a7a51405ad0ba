/*
 * Checks the tray icon with and without a tray host on the display. The first test builds and
 * edits the icon inside setup and exits at once. The second starts trayer, then lets a timer play
 * the user through xdotool: it clicks the icon, opens the menu and picks an item, waiting for the
 * effect of each action before the next. Picking an item calls the menu handler, which ends the
 * run with code 0, so a step that gets stuck shows up as the watchdog's code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "harness.hpp"

namespace borvix::shell::test {
namespace {

// The handlers keep the two pointers, so both vectors must outlive the run. The hint is a disabled
// item; the other two can be chosen.
TrayConfig tray_config(std::vector<std::string>* menu_events, std::vector<TrayIconEvent>* icon_events) {
  TrayConfig config;
  config.id = "tray";
  config.tooltip = "Borvix — win+shift+q";
  // Four bytes a pixel, 1024 in all; with every byte at 0xff the icon is an opaque white square.
  config.icon = IconImage{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xff)};
  config.menu = {
      {"hint", "Press win+shift+q to capture", false}, {"open", "Open Borvix", true}, {"quit", "Quit Borvix", true}};
  config.on_menu_event = [menu_events](AppHandle& app, const std::string& id) {
    menu_events->push_back(id);
    app.request_exit(0);
  };
  config.on_icon_event = [icon_events](AppHandle&, const TrayIconEvent& e) { icon_events->push_back(e); };
  return config;
}

TEST(ShellTray, WithoutATrayHostTheIconIsStillBuiltAndEditable) {
  Harness h;
  auto b = h.builder();
  std::vector<std::string> menu_events;
  std::vector<TrayIconEvent> icon_events;
  b.setup([&](AppHandle& app) -> TextResult<void> {
    auto tray = app.add_tray(tray_config(&menu_events, &icon_events));
    // An error returned from setup ends the run with code 1, so the check of the exit code catches
    // it.
    if (!tray) return fail(tray.error());
    EXPECT_EQ(app.tray_by_id("tray"), *tray);
    EXPECT_EQ(app.tray_by_id("other"), nullptr);
    EXPECT_TRUE((*tray)->set_tooltip("Borvix — ctrl+alt+k"));
    EXPECT_TRUE((*tray)->set_item_text("hint", "Press ctrl+alt+k to capture"));
    // No item has this id, so the edit is refused.
    EXPECT_FALSE((*tray)->set_item_text("missing", "x"));
    EXPECT_FALSE(app.add_tray(tray_config(&menu_events, &icon_events)));  // one icon per id
    app.request_exit(0);
    return {};
  });
  EXPECT_EQ(h.run(b), 0);
  EXPECT_EQ(h.run_events.back(), RunEvent::Kind::Exit);
}

TEST(ShellTray, ALeftClickReachesTheIconHandlerAndTheRightButtonOpensTheMenu) {
  GPid trayer = 0;
  gchar* argv[] = {const_cast<gchar*>("trayer"),  const_cast<gchar*>("--edge"),
                   const_cast<gchar*>("top"),     const_cast<gchar*>("--align"),
                   const_cast<gchar*>("left"),    const_cast<gchar*>("--widthtype"),
                   const_cast<gchar*>("request"), const_cast<gchar*>("--height"),
                   const_cast<gchar*>("32"),      nullptr};
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &trayer, nullptr));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The spawn returns before trayer is ready. Its ownership of the tray selection is polled for up
  // to ten seconds, so the icon finds a host as soon as it is made.
  while (!tray_host_present() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(tray_host_present());

  Harness h;
  auto b = h.builder();
  std::vector<std::string> menu_events;
  std::vector<TrayIconEvent> icon_events;
  int step = 0;
  // A GLib timer passes one pointer, so the step and the icon events travel in a tuple. It lives
  // on the test's stack, which outlasts the run.
  std::tuple<int*, std::vector<TrayIconEvent>*> driver{&step, &icon_events};
  guint timer = 0;
  b.setup([&](AppHandle& app) -> TextResult<void> {
    auto tray = app.add_tray(tray_config(&menu_events, &icon_events));
    if (!tray) return fail(tray.error());
    // Drive the pointer from a timer: find trayer's window, click the icon, then open the menu.
    timer = g_timeout_add(
        100,
        +[](gpointer p) -> gboolean {
          auto* s = static_cast<std::tuple<int*, std::vector<TrayIconEvent>*>*>(p);
          auto [step, icons] = *s;
          if (*step == 0) {
            // The embedded icon is the only visible window of ours until the menu opens.
            std::string geometry =
                command_output("xdotool search --onlyvisible --class com.tellarbow getwindowgeometry --shell");
            // Reads one NAME=value line of the output: "WINDOW=4194311" gives 4194311, as atoi
            // stops at the line's end. A name that is absent gives -1.
            auto field = [&](const std::string& name) {
              auto at = geometry.find(name + "=");
              return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + name.size() + 1);
            };
            if (field("WINDOW") <= 0) return G_SOURCE_CONTINUE;  // the icon is not embedded yet
            // The point is relative to the icon's own window, and one click is a press and a
            // release, the two events checked at the end.
            command_output("xdotool mousemove --window " + std::to_string(field("WINDOW")) + " 4 4 click 1");
            *step = 1;
            return G_SOURCE_CONTINUE;
          }
          // Waits for the left click to reach the handler before the right button is used, so that
          // the first two recorded events are those of the left button.
          if (*step == 1 && !icons->empty()) {
            command_output("xdotool click 3");
            *step = 2;
            return G_SOURCE_CONTINUE;
          }
          if (*step == 2) {
            // Once the menu is up, Down selects the first enabled item ("open").
            std::string visible = command_output("xdotool search --onlyvisible --class com.tellarbow");
            // xdotool prints one line a window: one for the icon alone, two with the menu open.
            // Keys sent before that would miss the menu.
            if (std::count(visible.begin(), visible.end(), '\n') < 2) return G_SOURCE_CONTINUE;
            command_output("xdotool key Down Return");
            *step = 3;
            return G_SOURCE_CONTINUE;
          }
          // After the last step there is nothing left to do but wait for the menu handler to ask
          // for the exit.
          return G_SOURCE_CONTINUE;
        },
        &driver);
    return {};
  });
  int code = h.run(b, std::chrono::seconds(20));
  // The callback keeps its source alive in every branch, so it has to be removed here, before the
  // locals it points to go away. The id is 0 if setup failed before the timer was made.
  if (timer) g_source_remove(timer);
  kill(trayer, SIGTERM);
  g_spawn_close_pid(trayer);
  EXPECT_EQ(code, 0);
  ASSERT_GE(icon_events.size(), 2u);
  EXPECT_EQ(icon_events[0].kind, TrayIconEvent::Kind::Click);
  EXPECT_EQ(icon_events[0].button, MouseButton::Left);
  EXPECT_EQ(icon_events[0].state, MouseButtonState::Down);
  EXPECT_EQ(icon_events[1].state, MouseButtonState::Up);
  ASSERT_EQ(menu_events.size(), 1u);
  EXPECT_EQ(menu_events[0], "open");
}

}  // namespace
}  // namespace borvix::shell::test
