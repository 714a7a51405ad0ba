// Checkout, billing portal and the account on the web: the address rules on
// their own, then the commands against borvix-server with a recording browser.
#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "app/account/web_pages.hpp"
#include "borvix/client/service_client.hpp"

namespace borvix::app {
namespace {

using testing::kUnexpected;

TEST(AccountAddresses, CheckoutTermIsFormEncodedInTheQuery) {
  // A space becomes a plus sign, & becomes %26 and = becomes %3D, so the third term stays one
  // value and cannot add a second term parameter. The accented letter is two bytes in UTF-8 and
  // gives two escapes, %C3%A9. An empty term still writes the parameter.
  const std::pair<const char*, const char*> cases[] = {
      {"monthly", "/v1/checkout?term=monthly"},
      {"a b", "/v1/checkout?term=a+b"},
      {"x&term=annual", "/v1/checkout?term=x%26term%3Dannual"},
      {"é/?#", "/v1/checkout?term=%C3%A9%2F%3F%23"},
      {"", "/v1/checkout?term="},
  };
  for (const auto& [term, path] : cases) EXPECT_EQ(checkout_path(term), path) << term;
}

TEST(AccountAddresses, HandOffAddress) {
  // Both trailing slashes go before /connect is added, so the path does not start with a double
  // slash.
  EXPECT_EQ(connect_url("https://borvix.example//", "c0de"), "https://borvix.example/connect?code=c0de");
  EXPECT_EQ(connect_url("https://borvix.example", "a b&c"), "https://borvix.example/connect?code=a b&c")
      << "the code goes in as received";
}

TEST(AccountAddresses, OnlyWebPagesReachTheBrowser) {
  // An address, whether development mode is on, and whether the address may be opened.
  struct Case {
    const char* address;
    bool development;
    bool opens;
  };
  const Case cases[] = {
      {"https://pay.example/session/1", false, true},
      {"https://pay.example/session/1", true, true},
      {"http://127.0.0.1:8080/billing", true, true},
      {"http://localhost/billing", true, true},
      {"http://127.0.0.1:8080/billing", false, false},
      {"http://pay.example/session/1", true, false},
      {"http://127.example.com/billing", true, false},
      {"http://user@127.0.0.1:8080/billing", true, true},
      {"file:///etc/passwd", true, false},
      {"/home/user/.bashrc", true, false},
      {"C:\\Windows\\notepad.exe", true, false},
      {"javascript:alert(1)", true, false},
      {"ftp://pay.example/x", true, false},
      {"https://", true, false},
      {"", true, false},
      {"https://pay.example/a b", true, false},
      {"--help https://pay.example/", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openable_web_address(c.address, c.development).has_value(), c.opens)
        << c.address << (c.development ? " (development)" : "");
  }
}

class WebPagesTest : public testing::AccountTest {
 protected:
  // Scripts one answer and leaves the status out, which the server takes as a success, so only the
  // body decides the outcome.
  void respond_url(const std::string& path, const std::string& body) {
    server.respond({{"path", path}, {"body", body}, {"times", 1}});
  }
  std::string site() const { return server.base(); }
};

TEST_F(WebPagesTest, CheckoutOpensTheProviderPage) {
  // With no term given, checkout falls back to monthly, as the first opened address below shows.
  ASSERT_TRUE(start_checkout(shell, std::nullopt));
  ASSERT_TRUE(start_checkout(shell, "annual"));
  EXPECT_EQ(opened, (std::vector<std::string>{site() + "/checkout?term=monthly", site() + "/checkout?term=annual"}));

  // The term reaches the service intact; its refusal is shown as it stands.
  EXPECT_EQ(start_checkout(shell, "a b").error(), "Unknown billing term.");
  // A refused term opens nothing, so the count stays at the two pages from above.
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(WebPagesTest, AnswersThatAreNotWebPagesOpenNothing) {
  // The first four bodies yield no url text at all. The last three do, but it is a local path, a
  // file address, or plain http on a host that is not this machine, so the address rules stop
  // them.
  const char* bodies[] = {
      R"({"url":42})",
      R"({})",
      R"([])",
      "not json",
      R"({"url":"/etc/passwd"})",
      R"({"url":"file:///etc/passwd"})",
      R"({"url":"http://pay.example/x"})",
  };
  // Checkout and portal have to treat each body alike. Each answer is scripted just before its
  // call, so it is used up by that call.
  for (const char* body : bodies) {
    respond_url("/v1/checkout", body);
    EXPECT_EQ(start_checkout(shell, "monthly").error(), kUnexpected) << body;
    respond_url("/v1/billing/portal", body);
    EXPECT_EQ(open_billing_portal(shell).error(), kUnexpected) << body;
  }
  EXPECT_TRUE(opened.empty());

  // The extra key beside url is ignored, and the address goes to the browser unchanged.
  respond_url("/v1/billing/portal", R"({"url":"https://pay.example/portal/7","other":1})");
  ASSERT_TRUE(open_billing_portal(shell));
  EXPECT_EQ(opened, std::vector<std::string>{"https://pay.example/portal/7"});
}

TEST_F(WebPagesTest, AccountOnTheWebUsesAOneTimeCode) {
  ASSERT_TRUE(open_account_on_web(shell));
  ASSERT_EQ(opened.size(), 1u);
  // A result of 0 from rfind with position 0 means the address starts with the given text. Only
  // the beginning of the code is compared, because the rest is not fixed here.
  EXPECT_EQ(opened[0].rfind(connect_url(client::site_base_url(), "dev-"), 0), 0u) << opened[0];
  EXPECT_EQ(opened[0].find(testing::kServerToken), std::string::npos) << "the token never travels";

  // A url is not accepted in place of the code, so no hand-off address is built and the browser is
  // not called.
  respond_url("/v1/site-code", R"({"url":"https://x.example"})");
  EXPECT_EQ(open_account_on_web(shell).error(), kUnexpected);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(WebPagesTest, FailuresAreWordedForThePage) {
  // Makes the recording opener report a failure. It still notes the address, which is why the last
  // check of this test expects one entry.
  browser_fails = true;
  auto refused = open_billing_portal(shell);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not open " + site() + "/billing: the shell returned no browser");
  browser_fails = false;

  // The message is shown even though the code says internal: the wording comes from the message,
  // not from the code or the status.
  server.respond({{"path", "/v1/billing/portal"},
                  {"status", 409},
                  {"body", R"({"code":"internal","message":"This account has no subscription."})"},
                  {"times", 1}});
  EXPECT_EQ(open_billing_portal(shell).error(), "This account has no subscription.");

  // The 401 from checkout is checked with the status address. Since that refuses too, the sign-in
  // sentence replaces any message about checkout.
  server.respond({{"path", "/v1/checkout"}, {"status", 401}, {"body", ""}, {"times", 1}});
  server.respond({{"path", "/v1/me"}, {"status", 401}, {"body", ""}, {"times", 1}});
  EXPECT_EQ(start_checkout(shell, std::nullopt).error(), kSignInAgainMessage);

  install_service_client(testing::unreachable_client());
  EXPECT_EQ(open_account_on_web(shell).error(), testing::kUnreachable);

  // With no client installed the commands fail before any request, and checkout has a sentence of
  // its own.
  clear_service_client();
  EXPECT_EQ(start_checkout(shell, std::nullopt).error(), "Sign in before subscribing.");
  EXPECT_EQ(open_billing_portal(shell).error(), "Sign in first.");
  EXPECT_EQ(open_account_on_web(shell).error(), "Sign in first.");
  EXPECT_EQ(opened.size(), 1u) << "only the page the failing browser was asked for";
}

}  // namespace
}  // namespace borvix::app
