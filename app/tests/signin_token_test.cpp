#include <gtest/gtest.h>

#include "app/signin/token.hpp"
#include "ask_test_env.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

using testing::TempHome;

TEST(SignInToken, MarkTokenTable) {
  struct Case {
    std::optional<std::string> before;
    bool set;
    bool changed;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {std::nullopt, true, true, "t"},  {"t", true, false, "t"},  {"u", true, true, "t"},
      {std::nullopt, false, false, std::nullopt}, {"t", false, true, std::nullopt}, {"u", false, false, "u"},
      {"tt", true, true, "t"},  // same prefix, another token
  };
  for (const auto& c : cases) {
    auto record = c.before;
    EXPECT_EQ(mark_token(record, "t", c.set), c.changed) << c.before.value_or("(empty)") << " set=" << c.set;
    EXPECT_EQ(record, c.after);
  }
}

TEST(SignInToken, SourcesInOrder) {
  TempHome home;
  // Nothing stored: the development token, only in a build whose API base is loopback.
  const std::optional<std::string> fallback =
      api_is_loopback() ? std::optional<std::string>(build::dev_token_raw) : std::nullopt;
  EXPECT_EQ(current_sign_in_token(), fallback);
  EXPECT_EQ(uses_development_token(), api_is_loopback());
  // A blank file counts as absent.
  home.write_setting("token", " \n\t\r\n");
  EXPECT_EQ(current_sign_in_token(), fallback);
  home.write_setting("token", "  file-token\n");
  EXPECT_EQ(current_sign_in_token(), "file-token");
  EXPECT_FALSE(uses_development_token());
  // A blank variable counts as absent; a set one wins.
  ::setenv("BORVIX_TOKEN", "   ", 1);
  EXPECT_EQ(current_sign_in_token(), "file-token");
  ::setenv("BORVIX_TOKEN", " env-token ", 1);
  EXPECT_EQ(current_sign_in_token(), "env-token");
  ::unsetenv("BORVIX_TOKEN");
}

TEST(SignInToken, LoopbackRule) {
  for (const char* yes : {"http://localhost:1", "https://127.0.0.1", "http://[::1]:8", "http://user@127.0.0.1:1/"}) {
    EXPECT_TRUE(api_is_loopback(yes)) << yes;
  }
  // Only the address's own host counts, compared exactly.
  for (const char* no :
       {"https://api.borvix.invalid", "localhost", "http://0.0.0.0", "x//localhostish", "http://evil.com/?//localhost",
        "https://evil.com//127.0.0.1", "http://localhost.evil.com", "http://[::1].evil.com"}) {
    EXPECT_FALSE(api_is_loopback(no)) << no;
  }
}

TEST(SignInToken, RefusalRecordBroadcastsOnlyOnChange) {
  TempHome home;
  shell::FakeShell shell;
  shell.add_window("settings");
  auto broadcasts = [&] { return shell.emitted_named("borvix://settings-changed").size(); };
  clear_token_records();
  home.write_setting("token", "mine");

  note_token_refused(shell, "mine", true);
  EXPECT_EQ(broadcasts(), 1u);
  EXPECT_TRUE(token_is_refused());
  note_token_refused(shell, "mine", true);  // already marked: no second broadcast
  EXPECT_EQ(broadcasts(), 1u);
  note_token_refused(shell, "other", false);  // clearing another token changes nothing
  EXPECT_EQ(broadcasts(), 1u);
  EXPECT_TRUE(token_is_refused());
  note_token_refused(shell, "mine", false);
  EXPECT_EQ(broadcasts(), 2u);
  EXPECT_FALSE(token_is_refused());

  // With no token at all nothing counts as refused, whatever the record holds.
  note_token_refused(shell, build::dev_token_raw, true);
  std::filesystem::remove(home.config() / "token");
  ::setenv("BORVIX_TOKEN", "", 1);
  EXPECT_TRUE(token_is_refused()) << "the development token is the current one";
  {
    auto& r = refused_token_record();
    std::lock_guard lock(r.mutex);
    r.token = "mine";
  }
  EXPECT_FALSE(token_is_refused());
  clear_token_records();
}

}  // namespace
}  // namespace borvix::app
