// The plan card and the usage report against borvix-server.
#include "app/account/account_status.hpp"

#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "app/account/usage_report.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/signin/account_check.hpp"

namespace borvix::app {
namespace {

using testing::kServerToken;
using testing::kUnexpected;
using testing::kUnreachable;

// The recorded follow-up allowance is reached through free functions, not through the fixture, so
// it outlives a test. It is therefore cleared here as well as the state the base fixture resets.
class AccountStatusTest : public testing::AccountTest {
 protected:
  void TearDown() override {
    // Without this, the 3 recorded by one test would still be there for the next one, and a check
    // that a status records it could pass without any recording.
    clear_follow_up_allowance();
    AccountTest::TearDown();
  }
  // Scripts the next answers of the status address. Once the given number of answers is used up,
  // the server goes back to its own answer, so each case has to script again.
  void me(const std::string& body, int times = 1) {
    server.respond({{"path", "/v1/me"}, {"status", 200}, {"body", body}, {"times", times}});
  }
};

TEST_F(AccountStatusTest, PaidPlanAsksForTheSubscription) {
  auto status = account_status(shell);
  ASSERT_TRUE(status) << status.error();
  // Comparing the dumped text also catches an added or missing key and a number turned into a
  // string, which looking up single fields would miss.
  EXPECT_EQ(status->dump(),
            R"({"credits":100,"email":"dev@borvix.invalid","plan":"dovi","subscribed":true,"unlimited":false})");
  EXPECT_EQ(follow_up_allowance().follow_ups_per_capture, 3u) << "the account's allowance is recorded";
}

TEST_F(AccountStatusTest, SubscriptionStaysUnknownUnlessThePaidPlanReadsIt) {
  // One status answer, with an optional summary answer, that has to leave the subscription and the
  // email null.
  struct Case {
    const char* plan;
    nlohmann::json summary;  // a scripted summary answer, or null for the server's own
    const char* why;
  };
  const Case cases[] = {
      {"Dovi", nullptr, "the plan is compared byte for byte"},
      {"dovi ", nullptr, "no trimming"},
      {"free", nullptr, "another plan"},
      {"dovi", {{"status", 401}, {"body", R"({"code":"unauthenticated","message":"no"})"}}, "a refused summary"},
      {"dovi", {{"status", 200}, {"body", R"({"plan":"dovi"})"}}, "a summary without subscribed"},
      {"dovi", {{"status", 200}, {"body", "not json"}}, "an unreadable summary"},
  };
  for (const auto& c : cases) {
    me(nlohmann::json{{"plan", c.plan}, {"credits", 5}}.dump());
    // In the rows without a script the server would answer a summary with subscribed true, as the
    // paid plan test shows. A null there therefore means the summary was not used for that plan.
    if (!c.summary.is_null()) {
      // The table is const, so the path and the count are added to a copy.
      auto script = c.summary;
      script["path"] = "/v1/billing/summary";
      script["times"] = 1;
      server.respond(script);
    }
    auto status = account_status(shell);
    ASSERT_TRUE(status) << c.why << ": " << status.error();
    // The call still succeeds: a summary that fails costs only the two fields it would have
    // filled, while plan and unlimited come from the status answer.
    EXPECT_TRUE((*status)["subscribed"].is_null()) << c.why;
    EXPECT_TRUE((*status)["email"].is_null()) << c.why;
    EXPECT_EQ((*status)["unlimited"], false) << c.why;
    EXPECT_EQ((*status)["plan"], c.plan) << c.why;
    // This matters for the 401 row. A refused summary alone does not mark the token, whereas a 401
    // from the status address does.
    EXPECT_FALSE(mark(refused_token_record())) << c.why << ": a failed summary marks nothing";
  }
}

TEST_F(AccountStatusTest, RefusalIsRecordedAndUndoneByTheNextSuccess) {
  server.respond({{"path", "/v1/me"}, {"status", 401}, {"body", ""}, {"times", 1}});
  EXPECT_EQ(account_status(shell).error(), kSignInAgainMessage);
  // The record holds the refused token itself, not just a flag, so it can be compared with the
  // token in use.
  EXPECT_EQ(mark(refused_token_record()), kServerToken);
  EXPECT_TRUE(token_is_refused());
  EXPECT_EQ(broadcasts(), 1u);

  // The scripted 401 was good for one request, so this call gets the server's own answer. Its
  // success has to clear the mark and send a second broadcast.
  ASSERT_TRUE(account_status(shell));
  EXPECT_FALSE(mark(refused_token_record()));
  EXPECT_EQ(broadcasts(), 2u) << "the main window renders again";
}

TEST_F(AccountStatusTest, OtherFailuresAreWordedForTheUser) {
  // The body is valid JSON and names the paid plan, but credits is required, so the whole answer
  // is refused rather than read as zero credits.
  me(R"({"plan":"dovi"})");
  EXPECT_EQ(account_status(shell).error(), kUnexpected) << "a status without credits";
  server.respond({{"path", "/v1/me"},
                  {"status", 429},
                  {"body", R"({"code":"rate_limited","message":"Slow down."})"},
                  {"times", 1}});
  // A refusal that carries a message is shown in the service's own words. Being rate limited says
  // nothing about the token, so no mark may follow.
  EXPECT_EQ(account_status(shell).error(), "Slow down.");
  EXPECT_FALSE(mark(refused_token_record()));

  // The client is replaced while the device stays signed in, which separates a lost connection
  // from the signed-out case below, where no client is installed.
  install_service_client(testing::unreachable_client());
  EXPECT_EQ(account_status(shell).error(), kUnreachable);
  clear_service_client();
  EXPECT_EQ(account_status(shell).error(), "Not signed in.");
}

TEST_F(AccountStatusTest, AllowanceKeptWhenTheStatusCarriesNone) {
  ASSERT_TRUE(account_status(shell));
  const auto before = follow_up_allowance();
  // Makes sure there is a recorded value to keep. With an empty allowance before and after, the
  // final comparison would prove nothing.
  ASSERT_EQ(before.follow_ups_per_capture, 3u);
  // This answer has a weekly count but no per-capture allowance. The weekly part alone must not
  // replace or partly update what the first call recorded.
  me(R"({"plan":"free","credits":1,"follow_ups_this_week":{"remaining":1,"resets_at":5}})");
  ASSERT_TRUE(account_status(shell));
  EXPECT_EQ(follow_up_allowance(), before);
}

TEST_F(AccountStatusTest, UsageReportComesBackWhole) {
  auto usage = usage_status(shell);
  ASSERT_TRUE(usage) << usage.error();
  std::vector<std::string> keys;
  // The keys are gathered in the order the report yields them, so the comparison below checks
  // their order as well as their presence.
  for (const auto& [k, v] : usage->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"plan", "analyses_24h", "analyses_24h_limit", "analyses_30d",
                                            "analyses_30d_limit", "credits_this_cycle", "credits_cycle_cap",
                                            "credits_remaining", "follow_ups_per_capture", "heading", "summary", "rows",
                                            "note", "unlimited"}));
  // The follow-ups row has a value to show but nothing to measure, so used and limit are present
  // as null instead of being left out.
  EXPECT_EQ((*usage)["rows"].dump(), R"([{"label":"Credits","value":"0 of 100","used":0,"limit":100},)"
                                     R"({"label":"Follow-ups per capture","value":"3","used":null,"limit":null}])");
}

TEST_F(AccountStatusTest, UsageFillsWhatIsAbsentAndRefusesWhatIsWrong) {
  // Only plan is given. Missing counts become 0, missing limits null, missing texts empty and
  // missing rows an empty list, while the unknown key extra is dropped from the report.
  server.respond({{"path", "/v1/usage"}, {"body", R"({"plan":"free","extra":1})"}, {"times", 1}});
  auto usage = usage_status(shell);
  ASSERT_TRUE(usage) << usage.error();
  EXPECT_EQ(usage->dump(),
            R"({"plan":"free","analyses_24h":0,"analyses_24h_limit":null,"analyses_30d":0,"analyses_30d_limit":null,)"
            R"("credits_this_cycle":0,"credits_cycle_cap":null,"credits_remaining":0,"follow_ups_per_capture":0,)"
            R"("heading":"","summary":"","rows":[],"note":"","unlimited":false})");

  // In order: no plan, a row without its value, a number one past the largest 32-bit unsigned
  // value (4294967295), and a key given twice. Each spoils the whole report, so no partial one
  // comes back.
  for (const char* body : {R"({"credits_remaining":1})", R"({"plan":"free","rows":[{"label":"x","used":1}]})",
                           R"({"plan":"free","credits_remaining":4294967296})", R"({"plan":"a","plan":"b"})"}) {
    server.respond({{"path", "/v1/usage"}, {"body", body}, {"times", 1}});
    EXPECT_EQ(usage_status(shell).error(), kUnexpected) << body;
  }
}

TEST_F(AccountStatusTest, UsageRefusalIsCheckedWithTheAccount) {
  const char* refusal = R"({"code":"unauthenticated","message":"Usage is not for you."})";
  // "/v1/me" still accepts the token: the usage request's own message.
  server.respond({{"path", "/v1/usage"}, {"status", 401}, {"body", refusal}, {"times", 1}});
  EXPECT_EQ(usage_status(shell).error(), "Usage is not for you.");
  EXPECT_FALSE(mark(refused_token_record()));

  // Confirmed: the sign-in sentence and the token marked refused.
  server.respond({{"path", "/v1/usage"}, {"status", 401}, {"body", refusal}, {"times", 1}});
  // Both answers must be scripted before the call, because the refused usage request leads to the
  // status request within the same call.
  server.respond({{"path", "/v1/me"}, {"status", 401}, {"body", ""}, {"times", 1}});
  EXPECT_EQ(usage_status(shell).error(), kSignInAgainMessage);
  EXPECT_EQ(mark(refused_token_record()), kServerToken);

  install_service_client(testing::unreachable_client());
  // The usage request itself fails here, so there is no 401 to confirm and the connection sentence
  // is returned.
  EXPECT_EQ(usage_status(shell).error(), kUnreachable);
}

}  // namespace
}  // namespace borvix::app
