/*
 * Checks the parts of sign-in that need no service: reading the token from a link, how long a
 * started sign-in stays pending, and the page addresses. Links, times and addresses are passed in,
 * so nothing waits on a real clock. The pending mark is shared by the process, so its test clears
 * it before and after use.
 */
#include <gtest/gtest.h>

#include "app/signin/sign_in.hpp"

namespace borvix::app {
namespace {

TEST(SignInLink, TokenOfALink) {
  struct Case {
    const char* link;
    std::optional<std::string> token;
  };
  // The first token that is not empty wins, and a pair is split at its first "=", so "x=y" stays
  // whole. A plus stays a plus, broken escapes stay as written, and bytes that are not UTF-8
  // become the replacement character.
  const Case cases[] = {
      {"borvix://signin?token=abc", "abc"},
      {"borvix://signin?token=&token=second", "second"},
      {"borvix://signin?x=1&token=a%2Bb+c", "a+b+c"},
      {"borvix://signin?tokenx=1&token", std::nullopt},
      {"borvix://signin?a=b=c&token=x=y", "x=y"},
      {"borvix://signin", std::nullopt},
      {"borvix://signin?", std::nullopt},
      {"borvix://signin?token=%e2%82%ac%", "\xE2\x82\xAC%"},
      {"borvix://signin?token=%ff", "\xEF\xBF\xBD"},
      {"borvix://signin?token=%zz", "%zz"},
      {"borvix://a?b?token=q", std::nullopt},  // the query starts at the first "?"
  };
  for (const auto& c : cases) EXPECT_EQ(sign_in_link_token(c.link), c.token) << c.link;
  EXPECT_EQ(link_without_query("borvix://signin?secret=1"), "borvix://signin");
}

TEST(SignInLink, PendingWindow) {
  using namespace std::chrono;
  auto t0 = steady_clock::now();
  clear_sign_in_pending();
  EXPECT_FALSE(sign_in_pending(t0));
  note_sign_in_started(t0);
  // The limit is inclusive: exactly 15 minutes still counts, one millisecond more does not.
  EXPECT_TRUE(sign_in_pending(t0 + minutes(15)));
  EXPECT_FALSE(sign_in_pending(t0 + minutes(15) + milliseconds(1)));
  clear_sign_in_pending();
  EXPECT_FALSE(sign_in_pending(t0));
}

TEST(SignInLink, PageAddresses) {
  // A loopback service serves its own page and the site is ignored. Slashes at the end of a base
  // address are dropped, even two.
  EXPECT_EQ(sign_in_page_url("http://127.0.0.1:47615//", "https://site", "d1"), "http://127.0.0.1:47615/signin?device=d1");
  EXPECT_EQ(sign_in_page_url("https://api.example", "https://site.example/", "d1"),
            "https://site.example/authorize?device=d1");
  EXPECT_EQ(email_sign_in_page_url("https://api.example/", "d1"), "https://api.example/signin?device=d1");
}

}  // namespace
}  // namespace borvix::app
