/*
 * Checks the settings store on a real folder: how a file's content reads as text, switch or
 * number, what the writers leave on disk, and which modes the folder and files get. The fixture
 * points XDG_CONFIG_HOME at a folder of its own, and the store works in the program's folder below
 * it. Tests plant raw content with put and read results back with get, bypassing the store, so
 * each direction is checked by itself. The last tests call write_file_atomically directly on paths
 * of their own.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/core/settings_store.hpp"
#include "file_modes.hpp"

namespace fs = std::filesystem;
using namespace borvix::app;
using borvix::testing::mode_of;
using borvix::testing::ScopedUmask;

namespace {
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("borvix-settings-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    // Only named here, not created, so that a test can see the store make it.
    dir_ = root_ / "com.tellarbow.borvix";
  }
  void TearDown() override { fs::remove_all(root_); }
  void put(const std::string& name, const std::string& content) {
    fs::create_directories(dir_);
    // Binary mode keeps the bytes as given, which the rows with line endings and invalid UTF-8
    // depend on.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string get(const std::string& name) { return get_at(dir_ / name); }
  // A missing file gives an empty string, the same as an empty one, so tests that care check for
  // existence separately.
  static std::string get_at(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_, dir_;
};
}  // namespace

TEST_F(SettingsStore, ReadRulesTable) {
  // Each content is read in all three ways. "120\n" is the text "120", a switch that is off
  // because it is not "on", and the number 120. Numbers must fit in eight bits, so 255 is read and
  // 256 is not; one leading plus is accepted, two are not.
  struct Case {
    std::optional<std::string> content;  // nullopt: no file
    std::optional<std::string> text;
    bool switch_on;
    std::optional<std::uint8_t> number;
  } cases[] = {
      {std::nullopt, std::nullopt, true, std::nullopt},
      {"", std::nullopt, true, std::nullopt},
      {"  \n\n \r\n", std::nullopt, true, std::nullopt},  // only white space: not set, switch on
      {"on", "on", true, std::nullopt},
      {" On\r\n", "On", true, std::nullopt},
      {"ON", "ON", true, std::nullopt},
      {"off", "off", false, std::nullopt},
      {"on on", "on on", false, std::nullopt},
      {"yes", "yes", false, std::nullopt},
      {"\xFF\xFEon", std::nullopt, true, std::nullopt},  // not UTF-8: not set
      {"120\n", "120", false, 120},
      {"+7", "+7", false, 7},
      {"255", "255", false, 255},
      {"256", "256", false, std::nullopt},
      {"-1", "-1", false, std::nullopt},
      {"1.5", "1.5", false, std::nullopt},
      {"++1", "++1", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Removing the whole folder keeps the previous row's file from standing in for a missing one.
    fs::remove_all(dir_);
    if (c.content) put("setting", *c.content);
    std::string label = c.content ? ("'" + *c.content + "'") : "(missing)";
    EXPECT_EQ(read_config_file("setting"), c.text) << label;
    EXPECT_EQ(read_switch("setting"), c.switch_on) << label;
    EXPECT_EQ(read_number("setting"), c.number) << label;
  }
}

TEST_F(SettingsStore, MissingSwitchesAreOnAndMarkersCountByExistence) {
  // A missing file means on for a switch but absent for a marker, so the two readers answer
  // differently about the same state.
  EXPECT_TRUE(read_switch("archive"));
  EXPECT_TRUE(read_switch("panel-screenshottable"));
  EXPECT_FALSE(marker_present("onboarded"));
  put("onboarded", "");
  EXPECT_TRUE(marker_present("onboarded"));  // empty still counts
}

TEST_F(SettingsStore, ReadingCreatesThePrivateDirectoryAndTightensAnOpenOne) {
  const ScopedUmask open(022);
  ASSERT_FALSE(fs::exists(dir_));
  // The read finds no setting, yet it makes the folder on its way, as the next checks show.
  EXPECT_EQ(read_config_file("theme"), std::nullopt);
  ASSERT_TRUE(fs::is_directory(dir_));
  EXPECT_EQ(mode_of(dir_), 0700u);

  // As an earlier version left it.
  fs::permissions(dir_, fs::perms(0755), fs::perm_options::replace);
  // The folder exists this time, so the same read has to tighten it instead of creating it.
  EXPECT_EQ(read_config_file("theme"), std::nullopt);
  EXPECT_EQ(mode_of(dir_), 0700u);
}

TEST_F(SettingsStore, WritersTrimReplaceAtomicallyAndKeepEverySettingPrivate) {
  // Under this umask a plainly created file would be readable by all, so the 0600 checked below
  // must be the writer's doing.
  const ScopedUmask open(022);
  ASSERT_TRUE(write_text_setting("theme", "  midnight \n", "no config directory to save the theme in"));
  EXPECT_EQ(get("theme"), "midnight");
  ASSERT_TRUE(write_switch_setting("archive", false, "x"));
  EXPECT_EQ(get("archive"), "off");
  ASSERT_TRUE(write_number_setting("ui-scale", 125, "x"));
  EXPECT_EQ(get("ui-scale"), "125");
  ASSERT_TRUE(write_marker("onboarded", "Delete this file to see Borvix's welcome screen again."));
  // A marker gets a final newline, while the text writer above trims the white space at both ends.
  EXPECT_EQ(get("onboarded"), "Delete this file to see Borvix's welcome screen again.\n");
  ASSERT_TRUE(write_text_setting("token", "bvx_secret\n", "no config directory to save the token in"));
  EXPECT_EQ(get("token"), "bvx_secret");
  // No temporary files are left behind, and no setting is readable by others.
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_EQ(mode_of(e.path()), 0600u) << e.path();
    ++entries;
  }
  // The five are theme, archive, ui-scale, onboarded and token. The count comes before the token
  // is removed, and it also shows that the loop did not run over an empty folder.
  EXPECT_EQ(entries, 5);
  ASSERT_TRUE(remove_setting("token"));
  EXPECT_FALSE(fs::exists(dir_ / "token"));
  EXPECT_TRUE(remove_setting("token"));  // already gone is fine
}

TEST_F(SettingsStore, NoConfigDirectoryGivesNotSetAndTheWritersText) {
  // A base folder that is a file cannot hold the directory.
  std::ofstream(root_ / "file") << "x";
  setenv("XDG_CONFIG_HOME", (root_ / "file").c_str(), 1);
  EXPECT_EQ(config_dir(), std::nullopt);
  EXPECT_EQ(read_config_file("theme"), std::nullopt);
  // With no folder a switch still takes its default of on, just as with a missing file.
  EXPECT_TRUE(read_switch("archive"));
  EXPECT_FALSE(marker_present("onboarded"));
  auto r = write_text_setting("theme", "x", "no config directory to save the theme in");
  // The error may be read only when the write failed, so success has to end the test here.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no config directory to save the theme in");
}

TEST_F(SettingsStore, AtomicWritesGetExactlyTheModeAsked) {
  // Umask 077 would strip group and other bits from a shared file at creation, and umask 0 would
  // strip none from a private one, so the mode has to be set regardless of the umask. The file
  // stays between rows, so later rows also replace one that may have another mode.
  struct Case {
    mode_t mask;
    unsigned mode;
  } cases[] = {{022, kPrivateFileMode}, {0, kPrivateFileMode}, {077, kSharedFileMode}, {022, kSharedFileMode}};
  for (const auto& c : cases) {
    const ScopedUmask mask(c.mask);
    const fs::path file = root_ / "file";
    ASSERT_TRUE(write_file_atomically(file, "content", c.mode));
    EXPECT_EQ(mode_of(file), c.mode) << std::oct << c.mask << " " << c.mode;
    EXPECT_EQ(get_at(file), "content");
  }
}

// A link planted where the temporary file would be made, at the names a
// guesser tries (the process id and a count), is never written through.
TEST_F(SettingsStore, AtomicWritesNeverGoThroughALinkPlantedForTheTemporaryFile) {
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "someone else's";
  // Fixes the mode whatever the umask, so the check at the end can tell whether it was changed
  // through a link.
  fs::permissions(victim, fs::perms(0644), fs::perm_options::replace);
  const fs::path file = root_ / "setting";
  // Covers the counts 0 to 255 for this process id, each name a link to the victim.
  for (int i = 0; i < 256; ++i)
    fs::create_symlink(victim, root_ / ("setting.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(i)));
  // The first round creates the setting and the second replaces it, so both paths meet the planted
  // links.
  for (const char* content : {"first", "second"}) {
    ASSERT_TRUE(write_file_atomically(file, content, kPrivateFileMode));
    // Had a planted link been moved into place as the temporary file, the setting itself would now
    // be a link.
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(get_at(file), content);
    EXPECT_EQ(mode_of(file), 0600u);
  }
  EXPECT_EQ(get_at(victim), "someone else's");
  EXPECT_EQ(mode_of(victim), 0644u);
}
