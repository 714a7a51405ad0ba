/*
 * Drives follow-ups, the end of an ask and changes of allowance through a fake shell, with no
 * service client installed, so an ask that starts fails locally. A test plants a live conversation
 * with open(), makes a call and compares the events and the conversation left behind. The
 * conversation and the allowance are process-wide, so the fixture resets both before each test.
 * Asks run on the runtime's threads, so a test waits for the runtime to go idle before it reads
 * their outcome.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ask/conversation.hpp"
#include "app/ask/follow_up.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/signin/transport.hpp"
#include "borvix/common/thread_pool.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

class AskFollowUp : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.add_window("panel");
    clear_service_client();  // the asks these start end at "Sign in ..." without a request
    clear_follow_up_allowance();
    (void)take_live_conversation();
  }
  void TearDown() override {
    // An ask still running may use the shell and the conversation, so it must end before either
    // goes away.
    runtime().wait_idle();
    (void)take_live_conversation();
  }
  // Leaves a conversation in a chosen state. The answer "stale" and the signature "old" are
  // markers: a test can tell from them whether a call reset the conversation or left it untouched.
  std::uint64_t open(std::size_t turns, bool in_flight, ModelChoice model = ModelChoice::Fast) {
    AskInput in;
    in.picture = "P";
    in.content = AskContent{10, 10, ImageFormat::Png};
    in.model = model;
    auto opened = open_live_conversation_at(in, std::nullopt, 1);
    with_live_conversation([&](std::optional<LiveConversation>& c) {
      for (std::size_t i = 0; i < turns; ++i) c->turns.push_back(Turn{"q", "a", "s"});
      c->in_flight = in_flight;
      c->thread_id = "thr";
      c->answer = "stale";
      c->pending_signature = "old";
    });
    return opened.id;
  }
  // What the panel has received: events from the runtime's threads wait in the main thread's queue.
  std::vector<std::string> events() {
    shell.run_pending();
    std::vector<std::string> out;
    for (const auto& e : shell.emitted()) out.push_back(e.event + " " + e.payload.dump());
    return out;
  }
  shell::FakeShell shell;
};

TEST_F(AskFollowUp, RefusalsAndSilentDrops) {
  // The no-break space counts as blank, so this returns before the check for an open conversation;
  // otherwise the failure expected below would already appear here.
  follow_up(shell, "  \u00a0\n");  // blank: nothing at all
  EXPECT_TRUE(shell.emitted().empty());

  follow_up(shell, "why?");  // nothing open
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"(borvix://failed {"capture_failed":false,"message":"There's no capture to ask about. Take a new one.","retryable":false,"upgrade":false})"}));
  shell.clear_journal();

  open(1, true);  // an answer is still arriving: the question is dropped
  follow_up(shell, "why?");
  auto c = copy_live_conversation();
  EXPECT_EQ(c->answer, "stale");
  EXPECT_EQ(c->turns.size(), 1u);

  // A thread holds 11 turns, the capture's own and ten follow-ups. The refusal is emitted on the
  // calling thread, so the count rises without draining the queue.
  open(11, false);  // the conversation is full
  size_t before = shell.emitted().size();
  follow_up(shell, "why?");
  ASSERT_EQ(shell.emitted().size(), before + 1);
  EXPECT_EQ(shell.emitted().back().payload["message"],
            "Follow-up limit reached for this chat. Take a fresh capture to keep going.");
  EXPECT_FALSE(copy_live_conversation()->in_flight);
}

TEST_F(AskFollowUp, TenTurnsStillAsksAndAnnouncesTheCapturesTier) {
  // A Balanced capture is announced under the name Fast at 1 credit, a Best one as Best at 20.
  for (auto [model, tier, credits] : {std::tuple{ModelChoice::Best, "Best", 20}, std::tuple{ModelChoice::Balanced, "Fast", 1}}) {
    shell.clear_journal();
    auto id = open(10, false, model);
    follow_up(shell, "  and then?  ");
    runtime().wait_idle();
    // Asked, then the ask (no client here) fails and settles with asks left.
    auto got = events();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], fmt::format(R"(borvix://asked {{"credits":{},"question":"and then?","tier":"{}"}})", credits, tier));
    EXPECT_EQ(got[1],
              R"(borvix://failed {"capture_failed":false,"message":"Sign in to Borvix to start capturing.","retryable":false,"upgrade":false})");
    // Ten turns leave 11 - 10 = 1 ask, and the failure uses none up because no turn is added.
    EXPECT_EQ(got[2], R"(borvix://asks-left {"asksLeft":1,"limitedBy":"thread"})");
    auto c = copy_live_conversation();
    EXPECT_EQ(c->id, id);
    EXPECT_TRUE(c->answer.empty()) << "the stale answer was emptied";
    EXPECT_FALSE(c->in_flight);
    EXPECT_EQ(c->turns.size(), 10u) << "a failed follow-up adds no turn";
    EXPECT_FALSE(c->pending_question);
  }
}

TEST_F(AskFollowUp, AllowanceReportsOnlyChanges) {
  shell.add_window("settings");
  open(2, false);
  record_follow_up_allowance(shell, std::nullopt, std::nullopt);  // no plan figure: ignored
  EXPECT_TRUE(shell.emitted().empty());
  // The plan's figure counts follow-ups, so the first turn is free: 3 - (2 - 1) = 2, below the
  // thread's 11 - 2 = 9.
  record_follow_up_allowance(shell, 3u, std::nullopt);
  EXPECT_EQ(events(), (std::vector<std::string>{R"(borvix://asks-left {"asksLeft":2,"limitedBy":"plan"})",
                                                "borvix://archive-changed null"}));
  record_follow_up_allowance(shell, 3u, std::nullopt);  // the same again: nothing
  EXPECT_EQ(shell.emitted().size(), 2u);
  with_live_conversation([](std::optional<LiveConversation>& c) { c->in_flight = true; });
  record_follow_up_allowance(shell, 5u, std::nullopt);  // in flight: only the list is told
  EXPECT_EQ(events().back(), "borvix://archive-changed null");
  EXPECT_EQ(shell.emitted().size(), 3u);
  // The 5 was stored although the panel was not told of it.
  EXPECT_EQ(follow_up_allowance(), (FollowUpAllowance{5u, std::nullopt}));
  clear_follow_up_allowance();
  EXPECT_EQ(follow_up_allowance(), FollowUpAllowance{});
}

TEST_F(AskFollowUp, FinishOnlyForTheOpenConversation) {
  auto id = open(0, true);
  with_live_conversation([](std::optional<LiveConversation>& c) {
    c->answer = "the answer";
    c->pending_question = "q";
  });
  finish_ask(shell, id + 100);
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_TRUE(copy_live_conversation()->in_flight);
  finish_ask(shell, id);
  // The pending turn is committed before the count is taken: 11 - 1 = 10, where an uncommitted
  // turn would give 11.
  EXPECT_EQ(events(), (std::vector<std::string>{R"(borvix://asks-left {"asksLeft":10,"limitedBy":"thread"})"}));
  auto c = copy_live_conversation();
  EXPECT_FALSE(c->in_flight);
  ASSERT_EQ(c->turns.size(), 1u);
  EXPECT_EQ(c->turns[0].answer, "the answer");
}

}  // namespace
}  // namespace borvix::app
