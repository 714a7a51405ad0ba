/*
 * Checks how launch arguments are classified and how window events become shell actions and hook
 * calls, with a fake shell in place of a real desktop. The lifecycle tests fire events at fake
 * windows or hand over launch arguments, then compare the shell's journal or the log with the
 * exact ordered entries expected. A window answers events here only after
 * install_window_event_handler has been called on it, so tests that fire events start with that
 * call. The capture inbox is not owned by the fixture, so tests that touch it first ask whether it
 * has started.
 */
#include <future>

#include "app/core/launch_arguments.hpp"
#include "app/core/onboarding.hpp"
#include "app/core/window_lifecycle.hpp"
#include "borvix/capture/inbox.hpp"
#include "core_test_support.hpp"

using namespace borvix;
using namespace borvix::app;
using borvix::app::testing::CoreTest;
using borvix::app::testing::logged;
using Journal = std::vector<std::string>;
using Kind = shell::WindowEvent::Kind;

namespace {

shell::WindowEvent event(Kind kind) { return shell::WindowEvent{kind}; }

TEST(LaunchArgumentsTest, ClassificationTable) {
  struct Case {
    std::vector<std::string> argv;
    std::string want;  // "link:<text>", "capture" or "main"
  };
  // The program path in the first position is never looked at, so a lone "--capture" there still
  // means main. The flag must match whole, which is why the one with a trailing space falls back
  // to main, while the scheme is a case-sensitive prefix. An empty argument list is accepted and
  // also means main.
  const Case cases[] = {
      {{"/usr/bin/borvix"}, "main"},
      {{"/usr/bin/borvix", "--capture"}, "capture"},
      {{"/usr/bin/borvix", "borvix://signin?token=abc"}, "link:borvix://signin?token=abc"},
      {{"/usr/bin/borvix", "borvix://"}, "link:borvix://"},  // exactly nine bytes
      {{"/usr/bin/borvix", "borvix:/"}, "main"},             // eight bytes, a prefix of the scheme
      {{"/usr/bin/borvix", "BORVIX://signin?token=abc"}, "main"},
      {{"/usr/bin/borvix", "--capture", "borvix://a"}, "link:borvix://a"},  // a link wins
      {{"/usr/bin/borvix", "borvix://first", "borvix://second"}, "link:borvix://first"},
      {{"borvix://program-path-is-never-a-link"}, "main"},
      {{"--capture"}, "main"},
      {{"/usr/bin/borvix", "--capture "}, "main"},
      {{"/usr/bin/borvix", "x", "--capture"}, "capture"},
      {{}, "main"},
  };
  for (const auto& c : cases) {
    auto action = classify_launch(c.argv);
    // Flattening the variant to one string lets a single comparison check both which alternative
    // was chosen and the exact link text it carries.
    std::string got = std::visit(
        [](const auto& a) -> std::string {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, LaunchLink>) return "link:" + a.link;
          else if constexpr (std::is_same_v<T, LaunchCapture>) return "capture";
          else return "main";
        },
        action);
    EXPECT_EQ(got, c.want) << fmt::format("{}", fmt::join(c.argv, " "));
  }
}

class WindowLifecycleTest : public CoreTest {};

TEST_F(WindowLifecycleTest, CloseRequestsAreRefusedAndHide) {
  for (auto* w : {welcome, settings, panel}) install_window_event_handler(shell, *w);
  welcome->visible = settings->visible = panel->visible = true;

  // The event needs a name because the handler's answer is read back through its prevent_close
  // after firing.
  auto close = event(Kind::CloseRequested);
  welcome->fire(close);
  EXPECT_TRUE(*close.prevent_close);
  EXPECT_FALSE(welcome->visible);
  EXPECT_TRUE(is_onboarded());  // closing the welcome finishes it

  auto close_settings = event(Kind::CloseRequested);
  settings->fire(close_settings);
  EXPECT_TRUE(*close_settings.prevent_close);
  EXPECT_FALSE(settings->visible);

  auto close_panel = event(Kind::CloseRequested);
  panel->fire(close_panel);
  EXPECT_TRUE(*close_panel.prevent_close);
  // Welcome and settings are hidden directly, but the panel is closed through its dismiss hook, so
  // no "panel.hide" entry appears.
  EXPECT_EQ(shell.journal(), (Journal{"welcome.hide", "settings.hide", "hook.dismiss_panel panel"}));
}

TEST_F(WindowLifecycleTest, HidingSettingsGivesTheHotkeyBackOrSaysWhyNot) {
  hide_app_window(shell, "settings");
  // The refusal can be expected only while the inbox has not started; the capture test below
  // publishes a waker to it, so the outcome depends on what ran earlier in the process.
  if (!capture::capture_inbox().started()) {
    EXPECT_EQ(logged(), (Journal{"could not restore the hotkey after recording: the capture thread is still "
                                 "starting up — try again in a moment"}));
  }
  // Steps run even without a window of that label.
  shell::FakeShell bare;
  hide_app_window(bare, "welcome");
  EXPECT_TRUE(is_onboarded());
}

TEST_F(WindowLifecycleTest, PanelUnparksOnRestoreOrFocusButNotWhileMinimised) {
  install_window_event_handler(shell, *panel);
  install_window_event_handler(shell, *settings);
  panel->minimized = true;
  // A resize arriving while the window is still minimised must leave the journal empty; the same
  // event after the flag is cleared counts as the restore.
  panel->fire(event(Kind::Resized));
  EXPECT_TRUE(shell.journal().empty());
  panel->minimized = false;
  panel->fire(event(Kind::Resized));
  shell::WindowEvent focus{Kind::Focused};
  focus.focused = true;
  panel->fire(focus);
  // The focused flag keeps its default here, and the event must add nothing to the journal: only
  // gaining focus unparks.
  shell::WindowEvent blur{Kind::Focused};
  panel->fire(blur);
  settings->fire(focus);  // only the panel's handler unparks
  panel->fire(event(Kind::Moved));
  // Six events were fired and two entries remain: the resize after the restore and the panel's own
  // focus gain.
  EXPECT_EQ(shell.journal(), (Journal{"hook.unpark_panel panel", "hook.unpark_panel panel"}));
}

TEST_F(WindowLifecycleTest, ThemeChangesReachTheThemeFollowerFromEveryWindow) {
  for (auto* w : {welcome, settings, panel}) install_window_event_handler(shell, *w);
  shell::WindowEvent dark{Kind::ThemeChanged};
  dark.theme = shell::ThemeKind::Dark;
  for (auto* w : {welcome, settings, panel}) w->fire(dark);
  shell::WindowEvent light{Kind::ThemeChanged};
  light.theme = shell::ThemeKind::Light;
  panel->fire(light);
  // Repeats are passed on as they come: three windows reporting dark give three entries, and the
  // hook is not spared the duplicates.
  EXPECT_EQ(shell.journal(), (Journal{"hook.follow_desktop_theme dark", "hook.follow_desktop_theme dark",
                                      "hook.follow_desktop_theme dark", "hook.follow_desktop_theme light"}));
}

TEST_F(WindowLifecycleTest, SecondLaunchShowsTheMainWindowOrHandsTheLinkOver) {
  handle_launch_arguments(shell, {{"/usr/bin/borvix"}, "/tmp"});
  EXPECT_EQ(shell.journal(), (Journal{"welcome.show", "welcome.unminimize", "welcome.focus"}));

  // The link may be handed over on another thread, so the test waits on a promise with a time
  // limit instead of reading a plain variable.
  std::promise<std::string> seen;
  auto hooks = recording_hooks();
  hooks.accept_sign_in_link = [&](shell::AppHandle&, const std::string& link) { seen.set_value(link); };
  set_core_hooks(hooks);
  // The first launch left three entries; clearing them makes the empty-journal check below speak
  // for the link alone.
  shell.clear_journal();
  handle_launch_arguments(shell, {{"/usr/bin/borvix", "--capture", "borvix://signin?token=t"}, "/"});
  // The value may already be set by now, but the promise's shared state keeps it, so taking the
  // future late loses nothing.
  auto f = seen.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), "borvix://signin?token=t");
  EXPECT_TRUE(shell.journal().empty());  // no window for a link
}

// A capture request goes to the capture thread; before its loop exists it is
// refused, logged, and the main window shows instead.
class FakeWaker : public capture::LoopWaker {
 public:
  // Claims a successful wake with no loop behind it, so a queued command stays in the inbox until
  // the test takes it.
  bool wake() override { return true; }
};

TEST_F(WindowLifecycleTest, SecondLaunchCaptureGoesToTheCaptureThread) {
  auto& inbox = capture::capture_inbox();
  if (!inbox.started()) {
    handle_launch_arguments(shell, {{"/usr/bin/borvix", "--capture"}, "/"});
    EXPECT_EQ(logged(), (Journal{"the shortcut could not start a capture: the capture thread is still starting "
                                 "up — try again in a moment"}));
    EXPECT_EQ(shell.journal(), (Journal{"welcome.show", "welcome.unminimize", "welcome.focus"}));
    // From here on the same request is accepted, since the inbox now has something to wake.
    inbox.publish_waker(std::make_shared<FakeWaker>());
  }
  (void)inbox.take_all();
  shell.clear_journal();
  handle_launch_arguments(shell, {{"/usr/bin/borvix", "--capture"}, "/"});
  EXPECT_TRUE(shell.journal().empty());
  // Taking everything also empties the inbox, so exactly one entry shows that the launch queued
  // one command and nothing was left over.
  auto queued = inbox.take_all();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<capture::cmd::CaptureNow>(queued[0]));
}

}  // namespace
