#include "borvix/shell/pending_geometry.hpp"

#include <gtest/gtest.h>

namespace borvix::shell {
namespace {

// Asked: a move to (100,120) and a resize to 300x200, sent from request 50.
TEST(PendingGeometry, AnswersSettleWhatTheyTellFromTheRequestOn) {
  struct Case {
    const char* name;
    ConfigureAnswer answer;
    bool position_left, size_left;
  };
  const Case cases[] = {
      {"older than the requests", {49, true, {100, 120}, {300, 200}}, true, true},
      {"the window manager's word on the place", {50, true, {90, 110}, {640, 480}}, false, true},
      {"the window manager reports the asked size", {51, true, {90, 110}, {300, 200}}, false, false},
      {"the window's own resize, its true size", {50, false, {0, 0}, {310, 200}}, true, false},
      {"an unparented window at the asked place", {52, false, {100, 120}, {640, 480}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingGeometry g;
    g.ask_position({100, 120});
    g.ask_size({300, 200});
    g.sent_from(50);
    g.answered(c.answer);
    EXPECT_EQ(g.position().has_value(), c.position_left);
    EXPECT_EQ(g.size().has_value(), c.size_left);
    if (c.position_left) {
      EXPECT_EQ(*g.position(), (PhysicalPosition{100, 120}));
    }
  }
}

TEST(PendingGeometry, NothingSettlesUntilSentAndANewRequestWaitsAgain) {
  PendingGeometry g;
  g.ask_size({300, 200});
  g.answered({900, false, {0, 0}, {300, 200}});  // hidden: not sent, however late the answer
  EXPECT_TRUE(g.any());
  g.sent_from(1000);
  g.ask_position({5, 5});  // asked again before the answer: waits for its own sending
  g.answered({1001, true, {5, 5}, {300, 200}});
  EXPECT_TRUE(g.any());
  g.sent_from(1002);
  g.answered({1002, true, {5, 5}, {300, 200}});
  EXPECT_FALSE(g.any());
  g.sent_from(2000);  // nothing asked: nothing waits
  g.answered({2000, true, {1, 1}, {1, 1}});
  EXPECT_FALSE(g.any());
}

TEST(PendingGeometry, AMoveSentBeforeAResizeIsSettledByItsOwnAnswer) {
  PendingGeometry g;
  g.ask_position({-5000, -5000});
  g.sent_from(50);
  g.ask_size({300, 200});
  g.sent_from(51);
  // The window manager kept it in view and answered the move before the resize went out.
  g.answered({50, true, {-270, -180}, {320, 240}});
  EXPECT_FALSE(g.position());
  EXPECT_EQ(g.size(), (PhysicalSize{300, 200}));
  g.answered({50, false, {0, 0}, {300, 200}});  // older than the resize: settles nothing of it
  EXPECT_TRUE(g.size());
  g.answered({51, false, {0, 0}, {300, 200}});
  EXPECT_FALSE(g.any());
}

}  // namespace
}  // namespace borvix::shell
