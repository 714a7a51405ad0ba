// The ends of a run as a desktop meets them. A termination signal (logout,
// Ctrl+C, a closed terminal) and the X server going away both archive the open
// conversation before the program ends. At the other end, the hotkey works
// from the moment the welcome window invites a press.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "app_session.hpp"
#include "private_x_server.hpp"

namespace borvix::e2e {
namespace {

constexpr const char* kQuestion = "what does this say";

// Starts the service and the program over the known window, asks about its
// text and waits for the answer.
void start_with_an_answered_conversation(AppSession& s) {
  const auto known = s.start_with_known_window();
  ASSERT_TRUE(known.has_value()) << s.log();
  ASSERT_TRUE(s.open_overlay()) << s.log();
  const Geometry box = AppSession::text_box();
  s.drag_and_send({known->x + box.x, known->y + box.y, box.width, box.height}, kQuestion);
  const auto state = s.settled_panel(1);
  ASSERT_TRUE(AppSession::settled(state, 1)) << state.dump() << s.log();
  ASSERT_EQ(state["error"], "") << state.dump();
  // Open, so not archived yet.
  ASSERT_TRUE(s.archived_threads().empty());
}

bool archived_once(AppSession& s) {
  const auto threads = s.archived_threads();
  return threads.size() == 1 && threads[0]["turns"].size() == 1 && threads[0]["turns"][0]["question"] == kQuestion;
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, ArchivesTheOpenConversationAndEndsWithZero) {
  AppSession s;
  ASSERT_NO_FATAL_FAILURE(start_with_an_answered_conversation(s));

  EXPECT_EQ(s.end_app_with(GetParam()), std::optional<int>(0)) << s.log();
  EXPECT_TRUE(archived_once(s)) << s.log();
}

INSTANTIATE_TEST_SUITE_P(Session, TerminationSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// Points DISPLAY at another server while it lives, so the program and the
// shell commands of the test use that one.
class DisplayOverride {
 public:
  explicit DisplayOverride(const std::string& display) {
    if (const char* d = ::getenv("DISPLAY")) previous_ = d;
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayOverride() { ::setenv("DISPLAY", previous_.c_str(), 1); }

 private:
  std::string previous_;
};

TEST(DisplayLoss, TheXServerGoingAwayArchivesTheOpenConversationAndEndsWithOne) {
  // A server of its own: the session's must outlive this test.
  std::optional<borvix::testing::PrivateXServer> x;
  // Kept as set up between clients, as a desktop's server is.
  x.emplace(1920, 1080, std::vector<std::string>{"-noreset"});
  ASSERT_FALSE(x->display().empty());
  DisplayOverride on_it(x->display());
  // A grey desktop: the overlay's dimming shows on it (it would not on black).
  sh("xsetroot -solid '#808080'");
  AppSession s;
  ASSERT_NO_FATAL_FAILURE(start_with_an_answered_conversation(s));

  x.reset();
  const auto code = s.app_exit();
  ASSERT_TRUE(code.has_value()) << s.log();
  // Exactly 1: a crash (128 and a signal's number) must not pass for it.
  EXPECT_EQ(*code, 1) << s.log();
  EXPECT_TRUE(archived_once(s)) << s.log();
  EXPECT_NE(s.log().find("borvix: the connection to the X server was lost"), std::string::npos) << s.log();
}

TEST(StartUp, TheHotkeyWorksAsSoonAsTheWelcomeShows) {
  AppSession s;
  s.forget_onboarding();
  ASSERT_TRUE(s.start_service()) << s.log();
  ASSERT_TRUE(s.show_known_window().has_value());
  const std::string ground = s.root_pixel(5, 5);
  ASSERT_TRUE(s.start_app()) << s.log();
  ASSERT_TRUE(eventually(
      [] { return !sh("xdotool search --onlyvisible --name 'Welcome to Borvix' 2>/dev/null").empty(); }, 20s))
      << s.log();

  // One press, at once, as a user who reads the welcome would.
  sh("xdotool key super+shift+q");
  EXPECT_TRUE(eventually([&] { return s.root_pixel(5, 5) != ground; }, 20s)) << s.log();
  s.screenshot("welcome-press.png");
}

}  // namespace
}  // namespace borvix::e2e
