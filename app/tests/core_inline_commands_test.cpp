/*
 * Calls the core commands through a command table as a page would, and checks the answers, the
 * setting files, the shell's journal and the log. SetUp installs recording hooks, registers the
 * commands and replaces the URI opener with one that only notes what it was asked to open. The
 * hooks must be in place before registration, because some commands are offered only when their
 * hook exists. The table runs its tasks inline, so call() has its answer when it returns.
 */
#include <fstream>

#include "app/core/command_table.hpp"
#include "app/core/core_commands.hpp"
#include "app/core/current_tier.hpp"
#include "app/core/onboarding.hpp"
#include "app/core/open_with_shell.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/client/service_client.hpp"
#include "command_call.hpp"
#include "core_test_support.hpp"

using namespace borvix;
using namespace borvix::app;
using borvix::app::testing::CoreTest;
using borvix::app::testing::logged;
using nlohmann::json;
using Journal = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class InlineCommandsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto hooks = recording_hooks();
    auto* s = &shell;
    hooks.apply_panel_height = [s](shell::AppHandle&, double h) { s->note(fmt::format("hook.apply_panel_height {}", h)); };
    hooks.set_panel_capture_exclusion = [s](shell::Window& w, bool exclude) {
      s->note(fmt::format("hook.exclude {} {}", w.label(), exclude));
    };
    // Captures the fixture and not the path, so a test can set `shortcut` after the commands are
    // registered.
    hooks.capture_shortcut_path = [this] { return shortcut; };
    hooks.apply_capture_shortcut = [](bool on) { return on; };
    hooks.report_diagnostics_text = [] { return std::string("Borvix: v1.0.25"); };
    set_core_hooks(hooks);
    register_core_commands(table);
    set_uri_opener([this](const std::string& uri) -> TextResult<void> {
      opened.push_back(uri);
      if (refuse_open) return fail("no handler");
      return {};
    });
  }
  void TearDown() override {
    // The opener holds a pointer to this fixture and is installed outside it, so it must be
    // replaced before the fixture is destroyed.
    set_uri_opener({});
    CoreTest::TearDown();
  }

  // Calls a command as `label`'s page and returns its one answer.
  shell::InvokeAnswer call(std::string command, json args = json::object(), std::string label = "settings") {
    return app::testing::call_command(table, shell, std::move(command), std::move(args), std::move(label));
  }
  // A missing file reads as an empty string.
  std::string read(const std::string& name) {
    std::ifstream in(config() / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs each task on the spot and reports it as started.
  CommandTable table{[](std::function<void()> t) {
    t();
    return true;
  }};
  // Empty means that there is no place for a shortcut at all, which the command treats like a
  // missing file.
  std::optional<fs::path> shortcut;
  std::vector<std::string> opened;
  bool refuse_open = false;
};

TEST_F(InlineCommandsTest, SwitchSettersAnswerWhatIsInForce) {
  struct Case {
    const char* command;
    const char* file;
    const char* words;
  };
  // `words` is the setting's name as the log writes it, which can differ from the file name.
  for (auto c : {Case{"set_archive_enabled", "archive", "archive"},
                 Case{"set_panel_screenshottable", "panel-screenshottable", "panel screenshot"}}) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(*call(c.command, {{"on", false}}), json(false));
    EXPECT_EQ(read(c.file), "off");
    EXPECT_EQ(*call(c.command, {{"on", true}}), json(true));
    EXPECT_EQ(read(c.file), "on");
    // A file that cannot be replaced: the answer is what it still says, and a missing one counts as on.
    fs::remove(config() / c.file);
    // A folder with something in it can neither be written as a file nor have a file renamed over
    // it, so the save fails whatever rights the test runs with.
    fs::create_directories(config() / c.file / "blocker");
    // Off was asked for, but the answer is on, since that is what remains in force after the
    // failed save.
    EXPECT_EQ(*call(c.command, {{"on", false}}), json(true));
    auto lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(fmt::format("could not save the {} setting: ", c.words))) << lines.back();
    fs::remove_all(config() / c.file);
    // A string is not taken for a switch, even when it spells "off"; the argument error is the
    // answer.
    EXPECT_EQ(call(c.command, {{"on", "off"}}).error(),
              fmt::format("invalid args `on` for command `{}`: invalid type: string \"off\", expected a boolean",
                          c.command));
  }
}

TEST_F(InlineCommandsTest, SwitchSetterWithoutAConfigDirectoryAnswersOn) {
  fs::path file = root_ / "not-a-dir";
  // An ordinary file stands where the configuration path needs a folder, so the directory cannot
  // be created.
  std::ofstream(file) << "x";
  ::setenv("XDG_CONFIG_HOME", (file / "config").c_str(), 1);
  EXPECT_EQ(*call("set_archive_enabled", {{"on", false}}), json(true));
  EXPECT_EQ(logged().back(), "could not save the archive setting: no config directory to save the archive setting in");
}

TEST_F(InlineCommandsTest, PanelExclusionFollowsTheRequestUnlessSelfCaptureIsAllowed) {
  call("set_panel_screenshottable", {{"on", false}});
  call("set_panel_screenshottable", {{"on", true}});
  ::setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "1", 1);
  // The hook's value is the opposite of `on`: the first call excludes the panel and the second
  // does not. With the variable set, this third call still saves "off", but the panel is not
  // excluded.
  call("set_panel_screenshottable", {{"on", false}});
  EXPECT_EQ(read("panel-screenshottable"), "off");
  EXPECT_EQ(shell.journal(), (Journal{"hook.exclude panel true", "hook.exclude panel false", "hook.exclude panel false"}));
}

TEST_F(InlineCommandsTest, TierLabels) {
  struct Case {
    const char* label;
    std::optional<std::uint8_t> tier;
    const char* file;
  };
  // Letter case does not matter, and the file gets the lower-case name. Spaces are not trimmed, so
  // "fast " is refused, as is the empty label.
  const Case cases[] = {
      {"BEST", kTierBest, "best"}, {"fast", kTierFast, "fast"}, {"Best", kTierBest, "best"},
      {"Balanced", std::nullopt, ""}, {"fast ", std::nullopt, ""}, {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a known tier and without a file, so the checks for a refused label
    // cannot be met by what an earlier case left behind.
    store_current_tier(1);
    fs::remove(config() / "tier");
    auto r = call("set_tier", {{"label", c.label}});
    if (c.tier) {
      EXPECT_TRUE(r.has_value());
      EXPECT_EQ(current_tier(), *c.tier);
      EXPECT_EQ(read("tier"), c.file);
    } else {
      EXPECT_EQ(r.error(), fmt::format("{} is not a tier", c.label));
      EXPECT_EQ(current_tier(), 1);  // unchanged
      EXPECT_FALSE(fs::exists(config() / "tier"));
    }
  }
}

TEST_F(InlineCommandsTest, LegalDocumentsOpenOnTheSite) {
  // The expected addresses below add their own slash, so the ones at the end of the base are
  // dropped first.
  std::string site = client::site_base_url();
  while (!site.empty() && site.back() == '/') site.pop_back();
  EXPECT_TRUE(call("open_legal", {{"document", "terms"}}).has_value());
  // Unlike tier labels, document names must match in case.
  EXPECT_EQ(call("open_legal", {{"document", "Terms"}}).error(), "there is no Terms document");
  refuse_open = true;
  EXPECT_EQ(call("open_legal", {{"document", "refunds"}}).error(),
            "could not open " + site + "/refunds: the shell returned no handler");
  // The refused "Terms" never reached the opener. "refunds" did, and failed only there.
  EXPECT_EQ(opened, (Journal{site + "/terms", site + "/refunds"}));
}

TEST_F(InlineCommandsTest, ResizePanelPostsOnlyPositiveFiniteHeights) {
  // Zero, negative zero and negative heights are answered as successes, yet the hook is not called
  // for them.
  for (json h : {json(0), json(-3), json(-0.0)}) EXPECT_TRUE(call("resize_panel", {{"height", h}}).has_value());
  EXPECT_TRUE(shell.journal().empty());
  EXPECT_TRUE(call("resize_panel", {{"height", 0.5}}).has_value());
  EXPECT_TRUE(call("resize_panel", {{"height", 420}}).has_value());
  EXPECT_EQ(shell.journal(), (Journal{"hook.apply_panel_height 0.5", "hook.apply_panel_height 420"}));
  // A number written as a string is an argument error and is not quietly ignored.
  EXPECT_FALSE(call("resize_panel", {{"height", "420"}}).has_value());
}

TEST_F(InlineCommandsTest, WindowCommandsActOnTheCallingWindow) {
  welcome->visible = true;
  call("hide_window", json::object(), "welcome");
  EXPECT_FALSE(welcome->visible);
  // Hiding the welcome window also records that onboarding is done.
  EXPECT_TRUE(is_onboarded());
  call("minimize_window", json::object(), "settings");
  EXPECT_TRUE(settings->minimized);
  // The argument is one the command does not read, and it does no harm.
  call("dismiss", {{"whatever", 1}}, "panel");
  EXPECT_EQ(shell.journal(), (Journal{"welcome.hide", "settings.minimize", "hook.dismiss_panel panel"}));
  EXPECT_FALSE(call("minimize_window", json::object(), "overlay").has_value());
}

TEST_F(InlineCommandsTest, RecorderRefusalsStayOffThePage) {
  // The refusals below happen only while the inbox has not started. That state belongs to the
  // whole process, so the test is skipped when it is already open.
  if (capture::capture_inbox().started()) GTEST_SKIP() << "the capture inbox is open in this process";
  // Both calls answer null although the hotkey was neither released nor restored; the reason goes
  // to the log alone.
  EXPECT_EQ(*call("recording_hotkey", {{"active", true}}), json(nullptr));
  EXPECT_EQ(*call("recording_hotkey", {{"active", false}}), json(nullptr));
  EXPECT_EQ(logged(), (Journal{
                          "could not release the hotkey for the recorder: the capture thread is still starting up — "
                          "try again in a moment",
                          "could not restore the hotkey after recording: the capture thread is still starting up — "
                          "try again in a moment",
                      }));
}

TEST_F(InlineCommandsTest, CaptureShortcutExistsOnlyAsAFile) {
  EXPECT_EQ(*call("capture_shortcut_enabled"), json(false));  // no path
  shortcut = root_ / "apps" / "com.tellarbow.borvix.capture.desktop";
  EXPECT_EQ(*call("capture_shortcut_enabled"), json(false));  // nothing there
  fs::create_directories(*shortcut);
  // A path that exists is not enough; it has to be a file.
  EXPECT_EQ(*call("capture_shortcut_enabled"), json(false));  // a folder in its place
  fs::remove(*shortcut);
  std::ofstream(*shortcut) << "[Desktop Entry]\n";
  EXPECT_EQ(*call("capture_shortcut_enabled"), json(true));
  // The hook from SetUp returns its argument, so this shows that the command passes `on` along and
  // answers what the hook says.
  EXPECT_EQ(*call("set_capture_shortcut", {{"on", true}}), json(true));
  EXPECT_EQ(*call("report_diagnostics"), json("Borvix: v1.0.25"));
}

TEST_F(InlineCommandsTest, CommandsOfAbsentSubsystemsAreNotOffered) {
  set_core_hooks({});
  // The fixture's table was filled while the hooks were set, so registration is repeated on a new
  // one.
  CommandTable bare;
  register_core_commands(bare);
  for (const char* name : {"dismiss", "resize_panel", "set_capture_shortcut", "capture_shortcut_enabled",
                           "report_diagnostics"})
    EXPECT_FALSE(bare.contains(name)) << name;
  for (const char* name : {"hide_window", "minimize_window", "set_archive_enabled", "set_panel_screenshottable",
                           "recording_hotkey", "set_tier", "open_legal"})
    EXPECT_TRUE(bare.contains(name)) << name;
}

TEST(OpenWithShellTest, PathsBecomeFileUris) {
  EXPECT_EQ(target_uri("/home/a b/logs"), "file:///home/a%20b/logs");
  // The letter é is two bytes in UTF-8, C3 A9, and each is escaped. Left as they are, # and ?
  // would begin a fragment or a query and cut the path short. Slashes stay.
  EXPECT_EQ(target_uri("/tmp/é#?"), "file:///tmp/%C3%A9%23%3F");
  // A target that is already a web address is passed through unchanged, with its query intact.
  EXPECT_EQ(target_uri("https://example.com/x?y=1"), "https://example.com/x?y=1");
}

}  // namespace
