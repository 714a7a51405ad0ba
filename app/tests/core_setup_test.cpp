/*
 * Runs setup_app, the start-up sequence, on a fake shell and checks what it did and in which
 * order. Inputs come from environment variables, files in the private config folder and the
 * argument list in SetupContext. Results are read from the journal, the tray, the log and the
 * settings that the capture thread receives over a channel. The hooks only note their calls, so no
 * proxy, transport or update check really starts.
 */
#include <algorithm>
#include <fstream>
#include <future>

#include "app/core/current_tier.hpp"
#include "app/core/onboarding.hpp"
#include "app/core/proxy_guard.hpp"
#include "app/core/setup.hpp"
#include "app/core/tray.hpp"
#include "app/events/hotkey_status.hpp"
#include "borvix/capture/capture_thread.hpp"
#include "core_test_support.hpp"

using namespace borvix;
using namespace borvix::app;
using borvix::app::testing::CoreTest;
using borvix::app::testing::logged;
using Journal = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Widens the recorded hooks to the whole start-up and holds two promises that bring values back to
// the test from wherever they are produced. Each promise can be set only once, so a test gets one
// set of settings and one link.
class SetupTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Begins with the base hooks so that their panel notes are kept, and adds the start-up ones to
    // them.
    auto h = recording_hooks();
    auto* s = &shell;
    h.set_panel_capture_exclusion = [s](shell::Window& w, bool e) { s->note(fmt::format("hook.exclude {} {}", w.label(), e)); };
    h.set_panel_floats = [s](bool on) { s->note(fmt::format("hook.floats {}", on)); };
    h.init_native_corners = [s](shell::AppHandle&) { s->note("hook.corners"); };
    // Whether the exit work could already find what the launcher starts.
    h.launch_local_proxy = [s](const std::optional<fs::path>&, const std::string&, ProxyGuard& guard) {
      // Compares addresses, not contents: the guard passed in must be the very object the shell's
      // state holds.
      s->note(s->try_state<ProxyGuard>().get() == &guard ? "hook.proxy held" : "hook.proxy unheld");
    };
    h.build_transport = [s](shell::AppHandle&, const std::string& token) { s->note("hook.transport " + token); };
    h.set_desktop_scheme = [s](std::uint8_t v) { s->note(fmt::format("hook.scheme {}", v)); };
    h.load_ui_scale = [] { return std::uint8_t{150}; };
    h.resize_windows_to_scale = [s](shell::AppHandle&, std::uint8_t p) { s->note(fmt::format("hook.resize {}", p)); };
    h.autostart_registered = [] { return false; };
    // This hook and the next return the value they were asked for, as if the change had taken
    // effect.
    h.apply_autostart = [s](bool on) { s->note(fmt::format("hook.autostart {}", on)); return on; };
    h.apply_capture_shortcut = [s](bool on) { s->note(fmt::format("hook.shortcut {}", on)); return on; };
    h.spawn_startup_update_check = [s](shell::AppHandle&) { s->note("hook.update_check"); };
    // A second link would make set_value throw, so this also catches a hook called twice.
    h.accept_sign_in_link = [this](shell::AppHandle&, const std::string& link) { link_seen.set_value(link); };
    // Replaces the smaller set the base SetUp installed, so it has to come after that call. The
    // token is set here for the same reason: the base has just cleared it.
    set_core_hooks(h);
    ::setenv("BORVIX_TOKEN", "tok-123", 1);
  }

  // A capture thread that takes its settings and ends, dropping its outcome
  // sender, which ends the events thread too.
  SetupContext context(std::vector<std::string> argv = {"/usr/bin/borvix"}) {
    // The thread does not start here but when setup_app calls the function, so a context can be
    // built without using up the one start a process has.
    return SetupContext{std::move(argv), [this]() -> TextResult<void> {
                          return capture::start_capture_thread_with(
                              [this](Receiver<capture::CaptureThreadSettings> rx, capture::OutcomeSender) {
                                // Blocks until setup_app sends the settings. If the sender goes
                                // away first, got is empty and the promise stays unset.
                                auto got = rx.recv();
                                if (got) received.set_value(*got);
                              });
                        }};
  }
  // Call it once per test, because a promise gives out its future a single time. It also waits for
  // the capture thread to have its settings before the test goes on.
  capture::CaptureThreadSettings settings_sent() {
    auto f = received.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return f.get();
  }
  // Creates the folder first, since a new test root has none. An existing file is replaced, and
  // the temporary stream closes at the end of the statement, so the content is on disk before
  // set-up reads it.
  void put(const std::string& name, const std::string& content) {
    fs::create_directories(config());
    std::ofstream(config() / name) << content;
  }

  std::promise<capture::CaptureThreadSettings> received;
  std::promise<std::string> link_seen;
};

TEST_F(SetupTest, FirstRunBringsEverythingUpInOrder) {
  ASSERT_TRUE(setup_app(shell, context()).has_value());
  auto s = settings_sent();
  // The whole order is pinned. The guard is in the shell's state before the proxy is launched, the
  // windows are resized before the welcome is shown, and the update check comes last.
  EXPECT_EQ(shell.journal(),
            (Journal{"hook.floats true", "hook.corners", "tray.add tray", "hook.proxy held", "hook.transport tok-123",
                     "hook.scheme 2", "hook.resize 150", "hook.autostart true", "hook.shortcut true", "welcome.show",
                     "welcome.focus", "hook.update_check"}));
  EXPECT_EQ(s.hotkey, "win+shift+q");
  // A new install that chose no hotkey also sends the older default as a second choice; a hotkey
  // from the file or the environment goes without one.
  EXPECT_EQ(s.fallback, std::optional<std::string>("ctrl+shift+space"));
  EXPECT_FLOAT_EQ(s.ui_scale, 1.65f);
  EXPECT_TRUE(s.captures_allowed);
  EXPECT_FALSE(s.capture_now);
  EXPECT_TRUE(s.number_copies);
  EXPECT_EQ(current_tier(), kTierFast);
  for (const char* m : {"hotkey-default-settled", "autostart-seeded", "capture-shortcut-seeded"})
    EXPECT_TRUE(fs::exists(config() / m)) << m;
  // The markers record that the defaults were settled, but the default hotkey itself is not
  // written down as if the user had picked it.
  EXPECT_FALSE(fs::exists(config() / "hotkey"));
  for (auto* w : {welcome, settings, panel}) EXPECT_TRUE(w->has_handler()) << w->label();
  auto status = shell.try_state<HotkeyStatus>();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->hint_text, "Press win+shift+q to capture");
  EXPECT_EQ(status->hint_item, std::optional<std::string>("hint"));
  EXPECT_TRUE(shell.try_state<ProxyGuard>());
}

TEST_F(SetupTest, AnEarlierInstallKeepsTheOldDefaultHotkey) {
  // Being onboarded with no hotkey file is what makes this look like an earlier install. The old
  // default is then written to the file and used.
  mark_onboarded();
  ASSERT_TRUE(setup_app(shell, context()).has_value());
  auto s = settings_sent();
  std::ifstream in(config() / "hotkey");
  // Compares the whole file, so a trailing newline would fail.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ctrl+shift+space");
  EXPECT_EQ(s.hotkey, "ctrl+shift+space");
  EXPECT_FALSE(s.fallback.has_value());
  // The tray shows what was read before the seed, until the capture thread reports.
  EXPECT_EQ(shell.tray("tray")->config.menu.at(0).text, "Press win+shift+q to capture");
  EXPECT_EQ(shell.tray("tray")->config.tooltip, "Borvix — win+shift+q");
  auto journal = shell.journal();
  EXPECT_TRUE(std::find(journal.begin(), journal.end(), "welcome.show") == journal.end());
}

TEST_F(SetupTest, EnvironmentAndFilesDecideHotkeyTierAndPanel) {
  ::setenv("BORVIX_HOTKEY", "  ctrl+alt+k ", 1);
  ::setenv("BORVIX_TIER", "BEST", 1);
  // This file loses to the environment variable, whose surrounding spaces are trimmed: "
  // ctrl+alt+k " becomes "ctrl+alt+k".
  put("hotkey", "alt+q");
  // The capital letter does not matter: "Off" counts as off.
  put("always-on-top", "Off");
  put("copy-numbers", "off");
  put("panel-screenshottable", "off");
  ::setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "1", 1);
  ASSERT_TRUE(setup_app(shell, context({"/usr/bin/borvix", "--capture"})).has_value());
  auto s = settings_sent();
  EXPECT_EQ(s.hotkey, "ctrl+alt+k");
  EXPECT_FALSE(s.fallback.has_value());
  EXPECT_TRUE(s.capture_now);
  EXPECT_FALSE(s.number_copies);
  EXPECT_EQ(current_tier(), kTierBest);
  EXPECT_EQ(shell.tray("tray")->config.tooltip, "Borvix — ctrl+alt+k");
  auto j = shell.journal();
  // Only the first two notes differ for this setting; the first-run test covers the order of the
  // rest.
  EXPECT_EQ(Journal(j.begin(), j.begin() + 2), (Journal{"hook.floats false", "panel.set_always_on_top(false)"}));
  EXPECT_EQ(logged().at(0), "self-capture exclusion is OFF — the panel will appear in captures");
}

TEST_F(SetupTest, TierSources) {
  struct Case {
    const char* env;
    const char* file;
    std::uint8_t want;
    bool logs;
  };
  // The variable wins over the file even when its value is unknown: balanced with a file saying
  // best gives Fast and a log line. An unknown value in the file also gives Fast, but silently.
  // Case is ignored.
  const Case cases[] = {
      {"best", nullptr, kTierBest, false},
      {"balanced", "best", kTierFast, true},
      {nullptr, "BEST", kTierBest, false},
      {nullptr, "balanced", kTierFast, false},
      {nullptr, nullptr, kTierFast, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.env ? c.env : "-", c.file ? c.file : "-"));
    if (c.env) ::setenv("BORVIX_TIER", c.env, 1);
    else ::unsetenv("BORVIX_TIER");
    // Clears the file a previous row may have left; removing one that does not exist is no error.
    fs::remove(config() / "tier");
    if (c.file) put("tier", c.file);
    // Each row starts from the same stored tier, not from the one the row before settled on.
    store_current_tier(1);
    borvix::app::testing::log_lines().clear();
    // Called without setup_app, so no capture thread starts and the rows can share one process.
    settle_initial_tier();
    EXPECT_EQ(current_tier(), c.want);
    EXPECT_EQ(logged(), c.logs ? Journal{"BORVIX_TIER=balanced is not one of fast, best — using Fast"} : Journal{});
  }
}

TEST_F(SetupTest, OnlyTheFirstLaunchLinkIsHandedOver) {
  ASSERT_TRUE(setup_app(shell, context({"/usr/bin/borvix", "borvix:/", "borvix://one?token=a", "borvix://two"}))
                  .has_value());
  auto f = link_seen.get_future();
  // An assertion, because get below would block for good if no link came.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), "borvix://one?token=a");
}

// The capture thread starts once per process; ctest runs every test in a
// process of its own.
TEST_F(SetupTest, FailuresThatStopTheStartUp) {
  // The refused tray ends the start-up before the capture thread is started, which leaves the
  // process's one start for the next part.
  shell.refuse_tray = "the tray menu could not be built";
  EXPECT_EQ(setup_app(shell, context()).error(), "the tray menu could not be built");

  // A capture thread that ended before its settings arrived, saying why as
  // its last message, as the real one does; the reason reaches the log.
  shell::FakeShell second;
  std::promise<void> ended;
  SetupContext gone{{"/usr/bin/borvix"}, [&]() -> TextResult<void> {
                      auto started = capture::start_capture_thread_with(
                          [&](Receiver<capture::CaptureThreadSettings> rx, capture::OutcomeSender outcomes) {
                            // Sent before the receiver goes, so the reason is already waiting when
                            // the hand-off fails.
                            capture::send_outcome(outcomes, capture::out::OverlayFailed{"no displays were found"});
                            { auto dropped = std::move(rx); }
                            // Signalled only after the block above has destroyed the receiver.
                            // Left in rx, it would live until this function returned, and the
                            // settings could still be accepted.
                            ended.set_value();
                          });
                      // Holding the return back until then makes the failed send certain instead
                      // of a race.
                      ended.get_future().wait();
                      return started;
                    }};
  EXPECT_EQ(setup_app(second, gone).error(), "the capture thread ended before it was configured");
  const auto lines = logged();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "the capture thread stopped: no displays were found"), lines.end());

  // The hand-off was taken already.
  shell::FakeShell third;
  // A new shell does not bring the hand-off back, as it belongs to the process. The starter here
  // does nothing and reports success, so the error comes from setup_app.
  EXPECT_EQ(setup_app(third, SetupContext{{"/usr/bin/borvix"}, [] { return TextResult<void>{}; }}).error(),
            "the capture thread was already handed its settings");
}

TEST_F(SetupTest, TrayMenuAndClicks) {
  ASSERT_TRUE(setup_app(shell, context()).has_value());
  (void)settings_sent();
  auto* tray = shell.tray("tray");
  ASSERT_NE(tray, nullptr);
  ASSERT_EQ(tray->config.menu.size(), 3u);
  EXPECT_EQ(tray->config.menu[0].id, "hint");
  EXPECT_FALSE(tray->config.menu[0].enabled);
  EXPECT_EQ(tray->config.menu[1].text, "Open Borvix");
  EXPECT_EQ(tray->config.menu[2].text, "Quit Borvix");
  EXPECT_FALSE(tray->config.menu_on_left_click);

  using E = shell::TrayIconEvent;
  // The first run has shown the welcome, so it is hidden again before the clicks.
  welcome->visible = false;
  shell.clear_journal();
  // None of these may open a window: only a single left click, and only when the button comes up,
  // does that. The release of a double click is ignored too.
  for (E e : {E{E::Kind::Click, shell::MouseButton::Left, shell::MouseButtonState::Down},
              E{E::Kind::Click, shell::MouseButton::Right, shell::MouseButtonState::Up},
              E{E::Kind::DoubleClick, shell::MouseButton::Left, shell::MouseButtonState::Up},
              E{E::Kind::Move}, E{E::Kind::Enter}})
    tray->icon_event(e);
  tray->choose("hint");
  EXPECT_TRUE(shell.journal().empty());
  tray->icon_event(E{E::Kind::Click, shell::MouseButton::Left, shell::MouseButtonState::Up});
  tray->choose("open");
  // Three notes for the click and the same three for the menu item, as both open the main window
  // in the same way.
  EXPECT_EQ(shell.journal(), (Journal{"welcome.show", "welcome.unminimize", "welcome.focus", "welcome.show",
                                      "welcome.unminimize", "welcome.focus"}));
  EXPECT_TRUE(shell.exit_requests().empty());
  tray->choose("quit");
  EXPECT_EQ(shell.exit_requests(), (std::vector<int>{0}));
}

}  // namespace
