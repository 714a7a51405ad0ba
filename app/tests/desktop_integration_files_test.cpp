// Start at login and the capture shortcut written, removed and read back in
// private XDG folders, through the commands the pages call and the first-run
// seeds.
#include <cstdlib>

#include "app/core/first_run_seeds.hpp"
#include "app/core/own_executable.hpp"
#include "app/desktop_integration/app_icon_file.hpp"
#include "app/desktop_integration/desktop_entry.hpp"
#include "desktop_integration_test_support.hpp"

using namespace borvix;
using namespace borvix::app;
using borvix::app::testing::DesktopIntegrationTest;
using borvix::app::testing::logged;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of a long string is
// never scanned.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

TEST_F(DesktopIntegrationTest, StartAtLoginSwitchesAndReadsBack) {
  EXPECT_EQ(*call("autostart_enabled"), json(false));
  EXPECT_EQ(*call("set_autostart", {{"on", true}}), json(true));
  // The expected text is built by the same function that the entry test checks literally, so this
  // line is about the right path and a complete write.
  EXPECT_EQ(slurp(autostart_file()), autostart_entry_content(*own_executable_path()));
  EXPECT_EQ(*call("autostart_enabled"), json(true));

  EXPECT_EQ(*call("set_autostart", {{"on", true}}), json(true));  // rewrites the same entry
  EXPECT_EQ(*call("set_autostart", {{"on", false}}), json(false));
  EXPECT_FALSE(fs::exists(autostart_file()));
  EXPECT_EQ(*call("autostart_enabled"), json(false));
  EXPECT_EQ(*call("set_autostart", {{"on", false}}), json(false));  // nothing there: no complaint
  EXPECT_TRUE(logged().empty());
  // An argument of the wrong type is an error of the call itself, unlike a failed switch, which
  // still answers with a state.
  EXPECT_FALSE(call("set_autostart", {{"on", "yes"}}).has_value());
}

TEST_F(DesktopIntegrationTest, AnEntryOfAnotherCopyCountsAsOn) {
  fs::create_directories(autostart_file().parent_path());
  std::ofstream(autostart_file()) << "[Desktop Entry]\nType=Application\nExec=/elsewhere/borvix\n";
  // The entry's Exec names a different program and the answer is still true, so the state does not
  // depend on whose path is written there.
  EXPECT_EQ(*call("autostart_enabled"), json(true));
}

TEST_F(DesktopIntegrationTest, StartAtLoginFailuresAnswerTheStateReached) {
  // A file where the autostart folder belongs: the entry cannot be written.
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "autostart") << "not a folder";
  // The call itself succeeds and answers false, the state actually reached; the reason goes to the
  // log only.
  EXPECT_EQ(*call("set_autostart", {{"on", true}}), json(false));
  ASSERT_EQ(logged().size(), 1u);
  // Only the start of the message is compared, because the rest is the system's own error text.
  EXPECT_TRUE(starts_with(logged()[0], "could not enable autostart: creating " + (root_ / "config").string()))
      << logged()[0];

  // A folder that is not empty where the entry belongs cannot be removed.
  fs::remove(root_ / "config" / "autostart");
  fs::create_directories(autostart_file() / "inside");
  // The folder still sits at the entry's path, yet the answer is false, so a folder there does not
  // count as an entry.
  EXPECT_EQ(*call("set_autostart", {{"on", false}}), json(false));
  // The log keeps growing within a test, so this failure is the second line and the first is still
  // there.
  ASSERT_EQ(logged().size(), 2u);
  EXPECT_TRUE(starts_with(logged()[1], "could not disable autostart: deleting " + autostart_file().string()))
      << logged()[1];
}

TEST_F(DesktopIntegrationTest, CaptureShortcutSwitchesAndReadsBack) {
  EXPECT_EQ(*call("capture_shortcut_enabled"), json(false));
  fs::create_directories(shortcut_file().parent_path());
  // Leftover content of another length would show up in the comparison below if the file were not
  // replaced whole.
  std::ofstream(shortcut_file()) << "stale";
  EXPECT_EQ(*call("set_capture_shortcut", {{"on", true}}), json(true));  // overwrites
  EXPECT_EQ(slurp(shortcut_file()), capture_shortcut_content(*own_executable_path()));
  EXPECT_EQ(*call("capture_shortcut_enabled"), json(true));

  EXPECT_EQ(*call("set_capture_shortcut", {{"on", false}}), json(false));
  EXPECT_FALSE(fs::exists(shortcut_file()));
  EXPECT_EQ(*call("capture_shortcut_enabled"), json(false));
  EXPECT_EQ(*call("set_capture_shortcut", {{"on", false}}), json(false));
  EXPECT_TRUE(logged().empty());
}

TEST_F(DesktopIntegrationTest, CaptureShortcutRemovalRefused) {
  fs::create_directories(shortcut_file() / "inside");
  EXPECT_EQ(*call("set_capture_shortcut", {{"on", false}}), json(false));
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_TRUE(starts_with(logged()[0], "could not remove the capture shortcut: ")) << logged()[0];
  EXPECT_EQ(logged()[0].find("deleting"), std::string::npos);  // the file system's text alone
}

TEST_F(DesktopIntegrationTest, NoDataFolderMeansNoShortcut) {
  // The value is copied into a string because the pointer from getenv must not be used once the
  // variable is removed.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // The answers are gathered first and checked after HOME is back, so the checks run in a normal
  // environment.
  const auto on = call("set_capture_shortcut", {{"on", true}});
  const auto off = call("set_capture_shortcut", {{"on", false}});
  const auto enabled = call("capture_shortcut_enabled");
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(*on, json(false));
  EXPECT_EQ(*off, json(false));
  EXPECT_EQ(*enabled, json(false));
  const std::string line = "no XDG_DATA_HOME or HOME to put an applications menu shortcut in";
  // Switching on and switching off each log the line, while merely asking for the state logs
  // nothing.
  EXPECT_EQ(logged(), (std::vector<std::string>{line, line}));
}

// The entries name the icon "com.tellarbow.borvix": it is installed in the
// user's hicolor theme with either entry and removed with the last of them.
TEST_F(DesktopIntegrationTest, TheEntriesIconComesAndGoesWithThem) {
  const fs::path icon = root_ / "data" / "icons" / "hicolor" / "256x256" / "apps" / "com.tellarbow.borvix.png";
  EXPECT_EQ(app_icon_file_path(), icon);
  // The last column is true exactly when at least one of the two entries exists after the step.
  // The steps remove the entries in both orders, so neither command can delete an icon the other
  // entry still needs, and neither can leave it behind as the last one out.
  struct Step {
    const char* command;
    bool on;
    bool icon_after;
  } steps[] = {
      {"set_capture_shortcut", true, true},   {"set_autostart", true, true},
      {"set_capture_shortcut", false, true},  // the autostart entry still names it
      {"set_autostart", false, false},        {"set_autostart", true, true},
      {"set_capture_shortcut", true, true},   {"set_autostart", false, true},
      {"set_capture_shortcut", false, false},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(*call(step.command, {{"on", step.on}}), json(step.on)) << step.command;
    EXPECT_EQ(fs::exists(icon), step.icon_after) << step.command << " " << step.on;
  }
  EXPECT_TRUE(logged().empty());

  ASSERT_EQ(*call("set_capture_shortcut", {{"on", true}}), json(true));
  const std::string png = slurp(icon);
  // The checks below need 24 bytes: an 8-byte signature, a 4-byte chunk length, the 4-byte chunk
  // type, and width and height of 4 bytes each.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // PNG stores numbers with the highest byte first, so 00 00 01 00 is 256. The explicit length of
  // 12 is needed because the text contains zero bytes, at which a plain C string would end.
  EXPECT_EQ(png.substr(12, 12), std::string("IHDR\0\0\x01\0\0\0\x01\0", 12)) << "256 x 256";
  // The comparison is exact: the owner may write, everyone may read, and a file left readable by
  // its owner alone would fail.
  EXPECT_EQ(fs::status(icon).permissions(), fs::perms(0644)) << "menus of every user session read it";
}

TEST_F(DesktopIntegrationTest, AnIconThatCannotBeWrittenLeavesTheEntryInPlace) {
  const fs::path icon = *app_icon_file_path();
  fs::create_directories(icon / "inside");  // a folder where the icon goes
  // The shortcut is what was asked for, so its state is answered as on, and the failed icon is
  // only logged.
  EXPECT_EQ(*call("set_capture_shortcut", {{"on", true}}), json(true));
  EXPECT_TRUE(fs::exists(shortcut_file()));
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_TRUE(starts_with(logged()[0], "could not install the icon: writing " + icon.string())) << logged()[0];
}

TEST_F(DesktopIntegrationTest, FirstRunSeedsRunOnceAndFollowTheirMarkers) {
  seed_autostart();
  seed_capture_shortcut();
  EXPECT_TRUE(fs::exists(autostart_file()));
  EXPECT_TRUE(fs::exists(shortcut_file()));
  // Each seed leaves its own marker in the config folder, apart from the entry it writes, so
  // removing the entry does not remove the memory of having seeded it.
  EXPECT_TRUE(fs::exists(config() / "autostart-seeded"));
  EXPECT_TRUE(fs::exists(config() / "capture-shortcut-seeded"));

  // The user switched both off; later starts leave that alone.
  EXPECT_EQ(*call("set_autostart", {{"on", false}}), json(false));
  EXPECT_EQ(*call("set_capture_shortcut", {{"on", false}}), json(false));
  // Both markers exist and both files are gone: the seeds must go by the markers, or they would
  // undo the user's choice at the next start.
  seed_autostart();
  seed_capture_shortcut();
  EXPECT_FALSE(fs::exists(autostart_file()));
  EXPECT_FALSE(fs::exists(shortcut_file()));

  // Deleting a marker has the next start decide again, for that seed only.
  fs::remove(config() / "capture-shortcut-seeded");
  seed_autostart();
  seed_capture_shortcut();
  // The autostart marker is still there, so that entry stays away while the shortcut returns; the
  // two seeds do not look at each other's markers.
  EXPECT_FALSE(fs::exists(autostart_file()));
  EXPECT_TRUE(fs::exists(shortcut_file()));
  EXPECT_TRUE(logged().empty());
}

}  // namespace
