// Exporting and deleting the account against borvix-server, with the export
// written into a private data folder.
#include "app/account/account_data.hpp"

#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "app/account/export_file.hpp"
#include "app/core/open_with_shell.hpp"
#include "app/settings/settings_state.hpp"
#include "borvix/client/service_client.hpp"
#include "file_modes.hpp"

namespace borvix::app {
namespace {

using testing::kServerToken;
using testing::kUnexpected;
using testing::read_file;

// The tests override single answers of the fixture's server. An override with "times" 1 is used up
// by one request, after which the server's own answer returns.
class AccountDataTest : public testing::AccountTest {
 protected:
  std::filesystem::path data() const { return home.root() / "data" / "com.tellarbow.borvix"; }
  std::filesystem::path export_file() const { return data() / "borvix-account.json"; }
  std::string web_limited() const { return web_limited_message(client::site_base_url()); }
  // The account-data request refused while "/v1/me" still accepts the token.
  void refuse(const std::string& path) {
    // "/v1/me" is left alone on purpose: a 401 here with the token still accepted there is what
    // tells a limited token from a refused one.
    server.respond({{"path", path}, {"status", 401}, {"body", ""}, {"times", 1}});
  }
};

// Goes through the failures in the order of the steps: no folder known, folder not creatable, file
// not writable.
TEST(AccountExportFile, FailuresNameTheStep) {
  testing::TempHome home;
  auto none = write_account_export(std::nullopt, "{}");
  ASSERT_FALSE(none);
  EXPECT_EQ(message(none.error()),
            "Could not find somewhere to save it: neither XDG_DATA_HOME nor HOME names a folder");

  // A regular file stands where a parent folder is needed, so creating "inner" below it fails. The
  // stream is a temporary and is closed by the end of the statement.
  std::ofstream(home.root() / "blocker") << "a file where a folder goes";
  auto blocked = write_account_export(home.root() / "blocker" / "inner", "{}");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, ExportFailure::CannotCreate);
  // rfind with position 0 is a prefix test; what follows the colon is left open.
  EXPECT_EQ(
      message(blocked.error()).rfind("Could not create " + (home.root() / "blocker" / "inner").string() + ": ", 0), 0u);

  // The folder exists this time, so creation succeeds and the write is what fails: a non-empty
  // directory already has the file's name and cannot be replaced by a file.
  std::filesystem::create_directories(home.root() / "out" / "borvix-account.json" / "x");
  auto unwritable = write_account_export(home.root() / "out", "{}");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(message(unwritable.error())
                .rfind("Could not write " + (home.root() / "out" / "borvix-account.json").string() + ": ", 0),
            0u);
}

TEST(AccountExportFile, WebLimitedMessageNamesTheSiteHost) {
  EXPECT_EQ(web_limited_message("https://www.borvix.example:8443/app/"),
            "This device was signed in through www.borvix.example, which can capture but cannot download or delete "
            "your account's data. Press Sign in by email to unlock both. This device keeps its place on your account.");
}

TEST_F(AccountDataTest, ExportWritesTheServiceBodyForTheUserAlone) {
  ASSERT_FALSE(std::filesystem::exists(home.root() / "data")) << "parents are created too";
  // The umask is set for the export alone. Under 022 default modes would come out as 0644 for a
  // file and 0755 for a folder, so the 0600 and 0700 below must come from the export code itself.
  auto path = [&] {
    const borvix::testing::ScopedUmask open(022);
    return export_account(shell);
  }();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, export_file().string());
  // Fetches the same body directly from the server, so the file can be compared with it byte for
  // byte.
  auto body = client::get_signed_in(server.client(), "/v1/account/export");
  ASSERT_TRUE(body);
  EXPECT_EQ(read_file(export_file()), *body);
  EXPECT_EQ(borvix::testing::mode_of(export_file()), 0600u);
  EXPECT_EQ(borvix::testing::mode_of(data()), 0700u) << "the data folder is the user's alone";
  EXPECT_EQ(opened, std::vector<std::string>{target_uri(data().string())}) << "the folder is shown";

  // A second export replaces the file; a browser that fails changes nothing.
  browser_fails = true;
  server.respond({{"path", "/v1/account/export"}, {"body", R"({"second":true})"}, {"times", 1}});
  EXPECT_EQ(export_account(shell), path);
  EXPECT_EQ(read_file(export_file()), R"({"second":true})");
  // An export may be far larger than the service's other answers.
  const std::string large = R"({"notes":")" + std::string(3 * client::kMaxResponseBody, 'n') + R"("})";
  // The body is a little over three times kMaxResponseBody, so this fails if the export is held to
  // the ordinary response limit.
  server.respond({{"path", "/v1/account/export"}, {"body", large}, {"times", 1}});
  EXPECT_EQ(export_account(shell), path);
  EXPECT_EQ(read_file(export_file()), large);
  // Three exports have run by now; a temporary file left by one of them would show up here.
  for (const auto& entry : std::filesystem::directory_iterator(data()))
    EXPECT_EQ(entry.path().filename(), "borvix-account.json") << "no temporary file is left";
}

TEST_F(AccountDataTest, ExportRefusesWhatItCannotKeep) {
  // {"x":"<FF FE>"}: not UTF-8.
  server.respond({{"path", "/v1/account/export"}, {"body_hex", "7b2278223a22fffe227d"}, {"times", 1}});
  EXPECT_EQ(export_account(shell).error(), kUnexpected);
  // A body that is turned down leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(export_file()));

  std::filesystem::create_directories(home.root() / "data");
  std::ofstream(data()) << "a file where the folder goes";
  auto blocked = export_account(shell);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("Could not create " + data().string() + ": ", 0), 0u) << blocked.error();
  // Neither failed export shows the folder.
  EXPECT_TRUE(opened.empty());

  // The data folder is still blocked by the file above, so "Not signed in." also shows that a
  // missing client is reported ahead of any folder trouble.
  clear_service_client();
  EXPECT_EQ(export_account(shell).error(), "Not signed in.");
  EXPECT_EQ(delete_account(shell).error(), "Not signed in.");
}

// The broadcast count goes 1, 1, 2: the first refusal sets the mark, the second finds it already
// set, and the successful export clears it.
TEST_F(AccountDataTest, WebLimitedTokenIsMarkedOnceAndClearedBySuccess) {
  refuse("/v1/account/export");
  EXPECT_EQ(export_account(shell).error(), web_limited());
  EXPECT_EQ(mark(web_limited_token_record()), kServerToken);
  EXPECT_EQ(settings_state(shell)["account"]["limited"], true);
  EXPECT_EQ(broadcasts(), 1u);

  refuse("/v1/account");
  EXPECT_EQ(delete_account(shell).error(), web_limited());
  EXPECT_EQ(broadcasts(), 1u) << "the mark did not change";
  EXPECT_TRUE(std::filesystem::exists(home.config() / "token")) << "nothing is signed out";
  EXPECT_FALSE(std::filesystem::exists(export_file()));

  // Both one-time refusals are used up, so this export reaches the server's own answer.
  ASSERT_TRUE(export_account(shell));
  EXPECT_FALSE(mark(web_limited_token_record()));
  EXPECT_EQ(settings_state(shell)["account"]["limited"], false);
  EXPECT_EQ(broadcasts(), 2u);
}

TEST_F(AccountDataTest, RefusalsAndOtherFailuresKeepTheDevice) {
  refuse("/v1/account");
  server.respond({{"path", "/v1/me"}, {"status", 401}, {"body", ""}, {"times", 1}});
  // With "/v1/me" refusing as well, the token itself is bad: it goes into the refused record, and
  // the limited record stays empty.
  EXPECT_EQ(delete_account(shell).error(), kSignInAgainMessage);
  EXPECT_EQ(mark(refused_token_record()), kServerToken);
  EXPECT_FALSE(mark(web_limited_token_record()));

  // The re-check fails otherwise: the refused request's own message.
  server.respond({{"path", "/v1/account"},
                  {"status", 401},
                  {"body", R"({"code":"unauthenticated","message":"Full sign-in needed."})"},
                  {"times", 1}});
  server.respond({{"path", "/v1/me"}, {"status", 503}, {"body", ""}, {"times", 1}});
  EXPECT_EQ(delete_account(shell).error(), "Full sign-in needed.");

  server.respond({{"path", "/v1/account"},
                  {"status", 500},
                  {"body", R"({"code":"internal","message":"We could not delete the account just now."})"},
                  {"times", 1}});
  // A status other than 401 passes the service's own message on to the user.
  EXPECT_EQ(delete_account(shell).error(), "We could not delete the account just now.");
  // Checked after three different failures in a row: the token, the onboarding marker and the
  // installed client have survived them all.
  EXPECT_TRUE(std::filesystem::exists(home.config() / "token"));
  EXPECT_TRUE(std::filesystem::exists(home.config() / "onboarded"));
  EXPECT_FALSE(signed_out());

  // Kept for last, because this client stays installed and later requests in the test could not
  // reach the server.
  install_service_client(testing::unreachable_client());
  EXPECT_EQ(delete_account(shell).error(), testing::kUnreachable);
}

// Deletion goes further than forgetting this computer in the Devices card: the onboarding marker
// is removed too and the welcome window is shown.
TEST_F(AccountDataTest, DeletionSignsOutAndStartsTheWelcomeAgain) {
  auto deleted = delete_account(shell);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_FALSE(std::filesystem::exists(home.config() / "token"));
  EXPECT_FALSE(std::filesystem::exists(home.config() / "onboarded"));
  EXPECT_TRUE(signed_out());
  EXPECT_TRUE(journal_has("welcome.show"));
}

}  // namespace
}  // namespace borvix::app
