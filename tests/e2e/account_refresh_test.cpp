// The main window keeps up with the account: its plan card is read again each
// time the window is shown and each time its Account section opens, and that
// reading is what undoes a refusal that turned out to be an outage.
#include <gtest/gtest.h>

#include <string>

#include "app_session.hpp"

namespace borvix::e2e {
namespace {

constexpr const char* kSignInAgain =
    "Borvix's server no longer accepts this device's sign-in. Sign in again from the Account section of Borvix's "
    "window.";

// The account as the service reports it, with this many credits.
std::string account_with(int credits) {
  return R"({"email":null,"plan":"free","credits":)" + std::to_string(credits) + R"(,"unlimited":false})";
}

// The service answers "/v1/me" with this many credits from now on.
bool set_credits(AppSession& s, int credits) {
  return s.reset_scripts() && s.script_response("/v1/me", 200, account_with(credits), -1);
}

// Whether the plan card comes to show this many credits.
bool plan_shows(AppSession& s, int credits, nlohmann::json& last) {
  const std::string wanted = std::to_string(credits) + " credits left this month";
  return eventually(
      [&] {
        last = s.main_window();
        return last.is_object() && last["plan_shown"].get<bool>() &&
               last["plan_detail"].get<std::string>().starts_with(wanted);
      },
      10s, 100ms);
}

TEST(AccountRefresh, ThePlanCardIsReadAgainWhenTheWindowShowsAndWhenTheAccountSectionOpens) {
  AppSession s;
  ASSERT_TRUE(s.start_service());
  ASSERT_TRUE(set_credits(s, 61));
  ASSERT_TRUE(s.start_app()) << s.log();
  nlohmann::json page;

  ASSERT_TRUE(s.show_main_window()) << s.log();
  EXPECT_TRUE(plan_shows(s, 61, page)) << page.dump();

  // Spent elsewhere while the window was hidden; a later launch shows it again.
  ASSERT_TRUE(s.hide_main_window());
  ASSERT_TRUE(set_credits(s, 47));
  ASSERT_TRUE(s.show_main_window()) << s.log();
  EXPECT_TRUE(plan_shows(s, 47, page)) << "after the second showing: " << page.dump();

  // Another section, a change, and back to Account without hiding the window.
  ASSERT_TRUE(s.click_main_window_section("usage"));
  ASSERT_TRUE(eventually([&] { return s.main_window().value("section", "") == "usage"; }, 10s, 100ms));
  ASSERT_TRUE(set_credits(s, 29));
  ASSERT_TRUE(s.click_main_window_section("account"));
  EXPECT_TRUE(plan_shows(s, 29, page)) << "after opening the Account section: " << page.dump();
}

TEST(AccountRefresh, ARefusalThatWasAnOutageIsUndoneByTheNextAccountReading) {
  AppSession s;
  auto known = s.start_with_known_window();
  ASSERT_TRUE(known.has_value()) << s.log();
  const Geometry box = AppSession::text_box();
  const Geometry region{known->x + box.x, known->y + box.y, box.width, box.height};

  // The start-up reading of the account is over before the service changes its mind.
  nlohmann::json page;
  ASSERT_TRUE(plan_shows(s, 100, page)) << page.dump();

  // The service refuses the token, for the ask and for every account check after it.
  ASSERT_TRUE(
      s.script_response("/v1/explain", 401, R"({"code":"unauthenticated","message":"Sign in.","upgrade":false})"));
  ASSERT_TRUE(
      s.script_response("/v1/me", 401, R"({"code":"unauthenticated","message":"Sign in.","upgrade":false})", -1));
  ASSERT_TRUE(s.open_overlay());
  s.drag_and_send(region, "refused?");
  auto refused = s.settled_panel(1);
  ASSERT_EQ(refused.value("error", ""), kSignInAgain) << refused.dump() << s.log();

  // Signed out now: the hotkey opens the Account section instead of the overlay.
  // The window stays up from here on, so only the section opening asks again.
  ASSERT_TRUE(s.hide_main_window());
  sh("xdotool key super+shift+q");
  ASSERT_TRUE(eventually([&] { return s.main_window_visible(); }, 10s)) << s.log();
  EXPECT_TRUE(eventually([&] { return (page = s.main_window()).value("section", "") == "account"; }, 10s, 100ms))
      << page.dump();

  // The outage ends. The next hotkey press opens the Account section again;
  // its reading of the account succeeds, and the press after it captures.
  ASSERT_TRUE(set_credits(s, 73));
  ASSERT_TRUE(s.open_overlay()) << "still signed out: " << s.main_window().dump() << s.log();
  s.drag_and_send(region, "signed in again?");
  nlohmann::json answered;
  EXPECT_TRUE(eventually(
      [&] {
        answered = s.panel();
        return AppSession::settled(answered, 1) && answered["turns"][0]["question"] == "signed in again?";
      },
      30s, 100ms))
      << answered.dump();
  EXPECT_EQ(answered.value("error", "?"), "") << answered.dump();
  EXPECT_TRUE(plan_shows(s, 73, page)) << page.dump();
}

}  // namespace
}  // namespace borvix::e2e
