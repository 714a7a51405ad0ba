// The program's own folders: made for the user alone whatever the umask, and
// never used when another user owns them, be the program run by root (who
// could change any folder's mode) or by anyone else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/archive/archive_format.hpp"
#include "app/core/private_folder.hpp"
#include "app/core/settings_store.hpp"
#include "app/signin/token.hpp"
#include "borvix/common/log.hpp"
#include "core_test_support.hpp"
#include "file_modes.hpp"
#include "other_user.hpp"

namespace fs = std::filesystem;
using namespace borvix::app;
using borvix::app::testing::logged;
using borvix::testing::mode_of;
using borvix::testing::ScopedUmask;

namespace {

uid_t owner_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

std::set<std::string> names_under(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("borvix-folders-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    const ScopedUmask usual(022);  // another user must be able to reach what is planted here
    fs::create_directories(root_);
    borvix::set_log_sink(&borvix::app::testing::capture_log);
  }
  void TearDown() override {
    borvix::set_log_sink(nullptr);
    fs::remove_all(root_);
  }
  fs::path root_;
};

// A configuration folder holding a sign-in token and a data folder holding an
// archive, both open to all and owned by `owner`, as an earlier version run
// by that user would have left them.
void plant_folders(const fs::path& root, uid_t owner) {
  const ScopedUmask usual(022);
  const fs::path config = root / "config" / kAppIdentifier;
  const fs::path data = root / "data" / kAppIdentifier;
  fs::create_directories(config);
  fs::create_directories(data / "archive");
  std::ofstream(config / "token") << "bvx_planted\n";
  for (const fs::path& p : {config, config / "token", data, data / "archive"})
    ASSERT_EQ(::chown(p.c_str(), owner, owner), 0);
}

// What the program makes of the planted folders: no setting, no token and no
// archive come from them, every writer fails as it does without a folder,
// nothing in them changes, and the refusal is logged once a folder.
void expect_planted_folders_unused(const fs::path& root) {
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::unsetenv("BORVIX_TOKEN");
  const fs::path config = root / "config" / kAppIdentifier;
  const fs::path data = root / "data" / kAppIdentifier;
  const auto config_names = names_under(config);
  const auto data_names = names_under(data);

  EXPECT_EQ(config_dir(), std::nullopt);
  EXPECT_EQ(read_config_file("token"), std::nullopt);
  EXPECT_NE(current_sign_in_token(), std::optional<std::string>("bvx_planted"));
  auto saved = write_text_setting("token", "bvx_mine", "no config directory to save the token in");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "no config directory to save the token in");
  EXPECT_FALSE(write_marker("onboarded", "x"));
  EXPECT_EQ(archive_dir(), std::nullopt);
  auto made = make_private_dir(data);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), make_error_code(FolderError::OwnedByAnotherUser));
  EXPECT_EQ(made.error().message(), "the folder belongs to another user");
  tighten_settings_files();
  tighten_stored_data();

  EXPECT_EQ(names_under(config), config_names);
  EXPECT_EQ(names_under(data), data_names);
  for (const fs::path& p : {config, data, data / "archive"}) EXPECT_EQ(mode_of(p), 0755u) << p;
  EXPECT_EQ(mode_of(config / "token"), 0644u);
  EXPECT_EQ(logged(), (std::vector<std::string>{config.string() + " belongs to another user; not using it",
                                                data.string() + " belongs to another user; not using it"}));
}

}  // namespace

TEST_F(PrivateFolder, FoldersMadeOnTheWayAreTheOwnersAloneWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0027, 0077, 0277}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    const fs::path base = root_ / std::to_string(mask);
    fs::create_directories(base);
    fs::permissions(base, fs::perms(0751), fs::perm_options::replace);
    const ScopedUmask chosen(mask);
    ASSERT_TRUE(make_private_dir(base / "state" / kAppIdentifier / "logs"));
    ASSERT_FALSE(make_folders(base / "data" / "icons" / "apps"));
    for (const fs::path& made :
         {base / "state", base / "state" / kAppIdentifier, base / "state" / kAppIdentifier / "logs", base / "data",
          base / "data" / "icons", base / "data" / "icons" / "apps"})
      EXPECT_EQ(mode_of(made), 0700u) << std::oct << made << " is " << mode_of(made);
    EXPECT_EQ(mode_of(base), 0751u) << "a folder that was there is left as it was";
  }
}

TEST_F(PrivateFolder, AnOpenFolderOfOursIsTightenedAndAFileIsNoFolder) {
  const fs::path dir = root_ / "a";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(0755), fs::perm_options::replace);
  EXPECT_TRUE(make_private_dir(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  fs::permissions(dir, fs::perms(0555), fs::perm_options::replace);
  EXPECT_TRUE(make_private_dir(dir));
  EXPECT_EQ(mode_of(dir), 0500u) << "the owner's own bits stay as they were";
  fs::permissions(dir, fs::perms::owner_all);

  std::ofstream(root_ / "file") << "x";
  auto on_file = make_private_dir(root_ / "file");
  ASSERT_FALSE(on_file);
  EXPECT_EQ(on_file.error(), std::make_error_code(std::errc::not_a_directory));
  EXPECT_TRUE(logged().empty());
}

// Root may change any folder's mode, so only the owner tells it that the
// folder is someone else's.
TEST_F(PrivateFolder, FoldersAnotherUserOwnsAreNotUsedByRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  ASSERT_NO_FATAL_FAILURE(plant_folders(root_, borvix::testing::kOtherUid));
  expect_planted_folders_unused(root_);
  EXPECT_EQ(owner_of(root_ / "config" / kAppIdentifier), borvix::testing::kOtherUid);
}

// The same folders, owned by root, met by a user who cannot change them.
TEST_F(PrivateFolder, FoldersAnotherUserOwnsAreNotUsedByAnyoneElse) {
  if (const char* planted = std::getenv("BORVIX_PLANTED_ROOT")) {  // the run as the other user
    ASSERT_EQ(::getuid(), borvix::testing::kOtherUid);
    expect_planted_folders_unused(planted);
    return;
  }
  if (!borvix::testing::can_become_other_user()) GTEST_SKIP() << "becoming another user needs root and setpriv";
  ASSERT_NO_FATAL_FAILURE(plant_folders(root_, 0));
  const auto run = borvix::testing::run_self_as_other_user(
      {"--gtest_filter=PrivateFolder.FoldersAnotherUserOwnsAreNotUsedByAnyoneElse"},
      {"BORVIX_PLANTED_ROOT=" + root_.string()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}
