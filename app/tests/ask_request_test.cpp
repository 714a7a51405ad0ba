/*
 * Checks the parts of an ask that need no server: its JSON body, the checks on its input, the time
 * allowed for a response, which failures may be retried, and how many asks are left. The remaining
 * tests cover panel events and the live conversation, a single process-wide slot: how a finished
 * answer becomes a turn, how opening a capture displaces the previous one, and how a removed
 * archive record is detached. The slot outlives a test, so the test that fills it empties it at
 * both ends.
 */
#include <gtest/gtest.h>

#include "app/ask/ask_request.hpp"
#include "app/ask/conversation.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/ask/panel_events.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

using client::ApiError;
using client::ApiErrorCode;
using client::ClientError;

AskInput capture_input(ModelChoice model = ModelChoice::Fast) {
  AskInput in;
  in.picture = "PIC";
  in.content = AskContent{1200, 675, ImageFormat::Webp};
  in.model = model;
  return in;
}

// Bodies are compared as text, so key order is part of what is checked. Optional parts are left
// out when unset rather than sent as null: a missing question, and the question and signature of a
// turn that has none. The Fast model is left out too.
TEST(AskRequest, JsonShape) {
  struct Case {
    const char* name;
    AskInput input;
    const char* json;
  };
  AskInput best = capture_input(ModelChoice::Best);
  best.question = "what \"is\" this?";
  AskInput follow = capture_input(ModelChoice::Balanced);
  follow.content.format = ImageFormat::Jpeg;
  follow.turns = {Turn{std::nullopt, "first", std::nullopt}, Turn{"q2", "a2", "s2"}};
  follow.question = "and?";
  follow.thread_id = "thr";
  const Case cases[] = {
      {"fast, no question",
       capture_input(),
       R"({"content":{"kind":"image","format":"webp","width":1200,"height":675},"client":{"version":"1.0.25","platform":"linux"}})"},
      {"best with question", best,
       R"({"content":{"kind":"image","format":"webp","width":1200,"height":675},"client":{"version":"1.0.25","platform":"linux"},"question":"what \"is\" this?","model":"best"})"},
      {"follow-up", follow,
       R"({"content":{"kind":"image","format":"jpeg","width":1200,"height":675},"client":{"version":"1.0.25","platform":"linux"},"turns":[{"answer":"first"},{"question":"q2","answer":"a2","signature":"s2"}],"question":"and?","model":"balanced","thread_id":"thr"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask_request_json(c.input, "1.0.25", "linux"), c.json) << c.name;
}

TEST(AskRequest, InputChecks) {
  // Reduces a check to its text, with "ok" for success, and requires a refusal to be of kind
  // Other.
  auto other = [](const AskInput& in) -> std::string {
    auto r = check_ask_input(in);
    if (r) return "ok";
    EXPECT_EQ(r.error().kind(), ClientError::Kind::Other);
    return r.error().text();
  };
  AskInput in = capture_input();
  EXPECT_EQ(other(in), "ok");
  in.content.width = 0;
  EXPECT_EQ(other(in), "that selection had no area");
  in = capture_input();
  in.picture.clear();
  EXPECT_EQ(other(in), "the capture encoded to nothing");
  in = capture_input();
  // A question is required only once there are turns; the plain capture passed without one. The
  // ideographic space U+3000 counts as blank, so this question is treated like a missing one.
  in.turns = {Turn{std::nullopt, "a", std::nullopt}};
  in.question = " \u3000 ";
  EXPECT_EQ(other(in), "a follow-up with no question in it");
  in.question.reset();
  EXPECT_EQ(other(in), "a follow-up with no question in it");
  in.question = "why";
  EXPECT_EQ(other(in), "ok");
}

TEST(AskRequest, ResponseDeadline) {
  using std::chrono::milliseconds;
  // One second is added per 8192 bytes, in whole milliseconds rounded down: 2,000,000 * 1000 /
  // 8192 is 244140.6, so 244140 are added.
  EXPECT_EQ(response_deadline(milliseconds(30000), 2'000'000), milliseconds(30000 + 244140));
  EXPECT_EQ(response_deadline(milliseconds(30000), 2 * 1024 * 1024), milliseconds(286000));
  // 8191 * 1000 / 8192 is 999.9, so a size just short of a full block still earns 999 ms; dividing
  // before multiplying would give 0.
  EXPECT_EQ(response_deadline(milliseconds(30000), 8191), milliseconds(30999));
  EXPECT_EQ(response_deadline(milliseconds(30000), 0), milliseconds(30000));
  // The byte product saturates; a sum past the largest duration is the largest.
  EXPECT_EQ(response_deadline(milliseconds(30000), UINT64_MAX), milliseconds(30000 + UINT64_MAX / 8192));
  EXPECT_EQ(response_deadline(milliseconds::max(), 8192), milliseconds::max());
}

TEST(AskRequest, RetryableRule) {
  struct Case {
    ClientError error;
    bool retryable;
  };
  auto api = [](ApiErrorCode code) { return ClientError::api(ApiError{code, "m", false}); };
  // Retrying is offered for failures that may pass, such as a lost connection, a rate limit or a
  // server fault. A refusal that would meet the same request again, such as one for size or
  // credits, is final.
  const Case cases[] = {
      {ClientError::unreachable("x"), true},           {ClientError::unreadable("x"), false},
      {ClientError::other("x"), false},                {api(ApiErrorCode::ProviderUnavailable), true},
      {api(ApiErrorCode::RateLimited), true},          {api(ApiErrorCode::Internal), true},
      {api(ApiErrorCode::ProviderRefused), false},     {api(ApiErrorCode::Unauthenticated), false},
      {api(ApiErrorCode::OutOfCredits), false},        {api(ApiErrorCode::PayloadTooLarge), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_retryable(c.error), c.retryable) << message(c.error);
  EXPECT_TRUE(wants_upgrade(ClientError::api(ApiError{ApiErrorCode::OutOfCredits, "m", true})));
  EXPECT_FALSE(wants_upgrade(ClientError::unreachable("x")));
}

// Parameters after the type are accepted, but the match is case-sensitive and a control character
// makes the value invalid.
TEST(AskRequest, EventStreamContentType) {
  EXPECT_TRUE(is_event_stream_type("text/event-stream"));
  EXPECT_TRUE(is_event_stream_type("text/event-stream; charset=utf-8"));
  EXPECT_FALSE(is_event_stream_type("Text/Event-Stream"));
  EXPECT_FALSE(is_event_stream_type("application/json"));
  EXPECT_FALSE(is_event_stream_type(""));
  EXPECT_FALSE(is_event_stream_type("text/event-stream\x01"));
}

// Three limits compete and the smallest is reported with its name. The thread allows 11 - turns,
// the plan its figure minus the turns after the first, and the week what remains in it; the result
// stops at 0. With 4 turns and a plan of 3, the thread leaves 7 and the plan 3 - 3 = 0, so the
// plan limits.
TEST(AskAllowance, AsksLeftTable) {
  const std::uint64_t now = 1'000'000;
  client::WeeklyFollowUps tomorrow{1, now + 86400};
  client::WeeklyFollowUps plenty{5, now + 86400};
  // A week that ends exactly at now counts as renewed, so its 0 remaining asks no longer limit
  // anything.
  client::WeeklyFollowUps renewed{0, now};
  struct Case {
    std::uint64_t turns;
    FollowUpAllowance allowance;
    std::uint64_t asks;
    const char* limited_by;
  };
  const Case cases[] = {
      {1, {}, 10, "thread"},
      {1, {3, std::nullopt}, 3, "plan"},
      {4, {3, std::nullopt}, 0, "plan"},
      {1, {25, std::nullopt}, 10, "thread"},
      {1, {3, tomorrow}, 1, "week"},
      {1, {3, plenty}, 3, "plan"},
      {1, {3, renewed}, 3, "plan"},
      {1, {std::nullopt, renewed}, 10, "thread"},
      {12, {}, 0, "thread"},
      {0, {}, 11, "thread"},
      {10, {std::nullopt, plenty}, 1, "thread"},
  };
  for (const auto& c : cases) {
    auto p = asks_left_payload(c.turns, c.allowance, now);
    EXPECT_EQ(p.dump(), nlohmann::json({{"asksLeft", c.asks}, {"limitedBy", c.limited_by}}).dump())
        << "turns " << c.turns;
  }
  EXPECT_EQ(asks_left_payload(1, {}, 0).dump(), R"({"asksLeft":10,"limitedBy":"thread"})");
}

TEST(AskConversation, PanelEventsNeedThePanel) {
  shell::FakeShell shell;
  emit_ask_failed(shell, "lost", false, false);
  EXPECT_TRUE(shell.emitted().empty()) << "no panel window: the event is dropped";
  shell.add_window("panel");
  emit_ask_failed(shell, "seen", true, false);
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].target, "panel");
  EXPECT_EQ(shell.emitted()[0].payload.dump(),
            R"({"capture_failed":false,"message":"seen","retryable":true,"upgrade":false})");
}

// Blankness decides whether there is a turn, but the answer is stored with its surrounding
// whitespace intact. Either way the answer, question and signature are cleared, so nothing leaks
// into the next turn.
TEST(AskConversation, CommitPendingTurn) {
  LiveConversation c;
  c.answer = " \n answer \n";
  c.pending_question = "q";
  c.pending_signature = "s";
  commit_pending_turn(c);
  ASSERT_EQ(c.turns.size(), 1u);
  EXPECT_EQ(c.turns[0], (Turn{"q", " \n answer \n", "s"}));
  EXPECT_TRUE(c.answer.empty());
  EXPECT_FALSE(c.pending_question);
  EXPECT_FALSE(c.pending_signature);

  c.answer = " \u2003\t\n";
  c.pending_question = "q2";
  c.pending_signature = "s2";
  commit_pending_turn(c);
  EXPECT_EQ(c.turns.size(), 1u) << "a blank answer is not a turn";
  EXPECT_TRUE(c.answer.empty());
  EXPECT_FALSE(c.pending_question);
  EXPECT_FALSE(c.pending_signature);

  // An answer can have no question, and such a turn keeps it unset rather than as an empty string.
  c.answer = "no question";
  commit_pending_turn(c);
  EXPECT_EQ(c.turns.back(), (Turn{std::nullopt, "no question", std::nullopt}));
}

// Ids grow by one per opening, and the displaced conversation is handed back to the caller instead
// of being lost.
TEST(AskConversation, OpeningReplacesAndNumbers) {
  (void)take_live_conversation();
  AskInput in = capture_input(ModelChoice::Best);
  in.question = "stray";  // the stored capture never carries a question
  auto first = open_live_conversation_at(in, std::nullopt, 5);
  EXPECT_FALSE(first.previous);
  auto second = open_live_conversation_at(capture_input(), std::string("typed"), 6);
  EXPECT_EQ(second.id, first.id + 1);
  ASSERT_TRUE(second.previous);
  EXPECT_EQ(second.previous->id, first.id);
  EXPECT_FALSE(second.previous->pending_question);
  EXPECT_FALSE(second.previous->capture.question);
  EXPECT_FALSE(is_live_conversation(first.id));
  EXPECT_TRUE(is_live_conversation(second.id));
  auto open = copy_live_conversation();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->pending_question, "typed");
  EXPECT_TRUE(open->in_flight);
  EXPECT_EQ(open->created_ms, 6u);

  // Removing the open conversation's record forgets its id.
  with_live_conversation([](std::optional<LiveConversation>& c) { c->archive_id = "0000000000000001-aaaa"; });
  // Only a matching id has an effect: this call names another record and leaves the conversation
  // alone, while the next one clears the id and sets record_removed.
  forget_live_archive_id(std::string("0000000000000002-aaaa"));
  EXPECT_EQ(copy_live_conversation()->archive_id, "0000000000000001-aaaa");
  EXPECT_FALSE(copy_live_conversation()->record_removed);
  forget_live_archive_id(std::string("0000000000000001-aaaa"));
  EXPECT_FALSE(copy_live_conversation()->archive_id);
  EXPECT_TRUE(copy_live_conversation()->record_removed);
  (void)take_live_conversation();
}

}  // namespace
}  // namespace borvix::app
