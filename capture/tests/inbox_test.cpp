/*
 * Checks the hand-over between threads: an inbox that queues commands for a loop and wakes it, a
 * counter of hotkey presses, and a one-shot reply to a hide request. A command is accepted once a
 * waker has been published and while its wake returns true; otherwise send gives back an error.
 * The reply settles on its first answer, or as abandoned when the wait times out, and later
 * answers are refused.
 */
#include "borvix/capture/inbox.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "borvix/capture/hide_reply.hpp"

using namespace borvix::capture;
using namespace std::chrono_literals;

namespace {

// Stands in for the loop: clearing alive makes wake fail as it would after the loop has ended. The
// plain counter is enough because the tests send from a single thread.
class CountingWaker final : public LoopWaker {
 public:
  bool wake() override {
    ++wakes;
    return alive;
  }
  int wakes = 0;
  bool alive = true;
};

TEST(CaptureInbox, RefusesBeforeTheLoopExistsAndDropsTheCommand) {
  CaptureInbox inbox;
  auto refused = inbox.send(cmd::SetHotkey{"ctrl+q"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the capture thread is still starting up — try again in a moment");
  inbox.publish_waker(std::make_shared<CountingWaker>());
  EXPECT_TRUE(inbox.take_all().empty());  // not delivered later
}

TEST(CaptureInbox, DeliversInArrivalOrderAndWakesPerCommand) {
  CaptureInbox inbox;
  auto waker = std::make_shared<CountingWaker>();
  inbox.publish_waker(waker);
  ASSERT_TRUE(inbox.send(cmd::SuspendHotkey{}));
  ASSERT_TRUE(inbox.send(cmd::SetHotkey{"ctrl+alt+q"}));
  ASSERT_TRUE(inbox.send(cmd::ResumeHotkey{}));
  EXPECT_EQ(waker->wakes, 3);
  auto taken = inbox.take_all();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<cmd::SuspendHotkey>(taken[0]));
  EXPECT_EQ(std::get<cmd::SetHotkey>(taken[1]).spec, "ctrl+alt+q");
  EXPECT_TRUE(std::holds_alternative<cmd::ResumeHotkey>(taken[2]));
  EXPECT_TRUE(inbox.take_all().empty());
}

TEST(CaptureInbox, AfterTheLoopEndedSendsAreRefusedAndStayUnread) {
  CaptureInbox inbox;
  auto waker = std::make_shared<CountingWaker>();
  inbox.publish_waker(waker);
  waker->alive = false;
  auto refused = inbox.send(cmd::CaptureNow{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the capture thread has stopped");
  // A second waker cannot replace the first.
  inbox.publish_waker(std::make_shared<CountingWaker>());
  EXPECT_FALSE(inbox.send(cmd::CaptureNow{}));
}

TEST(HotkeyPressCounter, EveryPressIsTakenOnce) {
  HotkeyPressCounter presses;
  for (int i = 0; i < 3; ++i) presses.count();
  int taken = 0;
  while (presses.take_one()) ++taken;
  EXPECT_EQ(taken, 3);
  EXPECT_FALSE(presses.take_one());
}

TEST(HideReply, OnlyTheFirstAnswerCounts) {
  HideReply reply;
  EXPECT_TRUE(reply.answer(HideAnswer::Hidden));
  EXPECT_FALSE(reply.answer(HideAnswer::NotHidden));
  EXPECT_EQ(reply.current(), HideAnswer::Hidden);
  EXPECT_EQ(reply.wakes(), 1u);
}

TEST(HideReply, AnAnswerWakesTheWaiterAtOnce) {
  HideReply reply;
  std::thread answerer([&] {
    std::this_thread::sleep_for(5ms);
    reply.answer(HideAnswer::Hidden);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reply.wait(10s), HideAnswer::Hidden);
  // Finishing far below the 10 s limit shows that the answer at about 5 ms ended the wait, not the
  // timeout; the 5 s bound leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Joined before reply goes out of scope: the thread uses it by reference, and destroying a
  // joinable thread ends the program.
  answerer.join();
}

TEST(HideReply, ALateAnswerAfterTheWaitGaveUpDoesNotHide) {
  HideReply reply;
  EXPECT_EQ(reply.wait(1ms), HideAnswer::Abandoned);
  bool hid = false;
  // answer_with has to look at the state before it calls the function; running it first would hide
  // after the waiter had given up.
  EXPECT_FALSE(reply.answer_with([&] {
    hid = true;
    return HideAnswer::Hidden;
  }));
  EXPECT_FALSE(hid);
  EXPECT_EQ(reply.current(), HideAnswer::Abandoned);
}

}  // namespace
