/*
 * Plays scripted event-stream bodies through AnswerStream and stream_answer, then checks what the
 * fake shell was told to emit and what the live conversation holds. SetUp opens a conversation and
 * keeps its id; run() wraps the body pieces in a ScriptSource and streams them to that id, and has
 * finished when it returns, so the tests read the results straight away. The live conversation and
 * the follow-up allowance are reached through free functions, not through the fixture, so SetUp
 * clears the one and TearDown takes away the other.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/ask/ask_stream.hpp"
#include "app/ask/conversation.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "borvix/client/byte_source.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

using client::BodyPiece;

// A body played from a script; `before` runs as a piece is handed over.
class ScriptSource final : public client::ByteSource {
 public:
  struct Step {
    BodyPiece piece;
    // May be empty; next_piece then just hands over the piece.
    std::function<void()> before;
  };
  explicit ScriptSource(std::deque<Step> steps) : steps_(std::move(steps)) {}
  // The time limit is ignored and nothing blocks. Once the script is used up each further call
  // answers End, so a script without a closing done or failed event acts like a connection that
  // closed early.
  BodyPiece next_piece(std::chrono::steady_clock::duration) override {
    if (steps_.empty()) return BodyPiece{BodyPiece::Status::End, {}, {}};
    Step s = std::move(steps_.front());
    steps_.pop_front();
    // Runs before the piece is returned, so whatever the hook changes is already in place when the
    // stream reads these bytes.
    if (s.before) s.before();
    return s.piece;
  }

 private:
  std::deque<Step> steps_;
};

ScriptSource::Step data(std::string bytes, std::function<void()> before = {}) {
  return {BodyPiece{BodyPiece::Status::Data, std::move(bytes), {}}, std::move(before)};
}

class AskStreamEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.add_window("panel");
    // An allowance learned from an earlier test's done event would otherwise change the asks-left
    // figures here.
    clear_follow_up_allowance();
    AskInput in;
    in.picture = "P";
    in.content = AskContent{10, 10, ImageFormat::Png};
    id = open_live_conversation_at(in, std::string("q"), 1).id;
  }
  void TearDown() override { (void)take_live_conversation(); }

  void run(std::deque<ScriptSource::Step> steps) {
    client::AnswerStreamOptions options;
    options.drain_runtime = nullptr;
    client::AnswerStream stream(std::make_unique<ScriptSource>(std::move(steps)), std::chrono::steady_clock::now(),
                                std::chrono::seconds(5), options);
    stream_answer(shell, stream, id);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted()) out.push_back(e.event);
    return out;
  }
  shell::FakeShell shell;
  std::uint64_t id = 0;
};

TEST_F(AskStreamEvents, FullAnswerBecomesATurn) {
  // Three pieces carry four events: the second piece holds two deltas, and each comes out as an
  // event of its own. The fifth name, asks-left, follows done without a line of its own in the
  // body.
  run({data("data: {\"type\":\"started\",\"request_id\":\"r1\",\"model\":\"m\"}\n\n"),
       data("data: {\"type\":\"delta\",\"text\":\"\"}\n\ndata: {\"type\":\"delta\",\"text\":\"# Hi\"}\n\n"),
       data("data: {\"type\":\"done\",\"usage\":{\"input_tokens\":3,\"output_tokens\":4},\"credits_remaining\":9,"
            "\"signature\":\"sg\",\"thread_id\":\"t1\",\"allowance\":{\"unit\":\"credits\",\"remaining\":9}}\n\n")});
  EXPECT_EQ(names(), (std::vector<std::string>{"borvix://started", "borvix://delta", "borvix://delta", "borvix://done",
                                               "borvix://asks-left"}));
  auto e = shell.emitted();
  // nlohmann's default object keeps its keys sorted, so comparing the dumped text does not depend
  // on the order in which the payload was filled.
  EXPECT_EQ(e[0].payload.dump(), R"({"model":"m","request_id":"r1"})");
  EXPECT_TRUE(e[1].payload["first_token_ms"].is_null()) << "an empty delta sets no first-token time";
  EXPECT_EQ(e[1].payload["text"], "");
  EXPECT_TRUE(e[2].payload["first_token_ms"].is_number_float());
  EXPECT_EQ(e[3].payload["allowance"].dump(), R"({"remaining":9,"unit":"credits"})");
  EXPECT_EQ(e[3].payload["credits_remaining"], 9);
  EXPECT_EQ(e[3].payload["input_tokens"], 3);
  EXPECT_EQ(e[3].payload["output_tokens"], 4);
  EXPECT_TRUE(e[3].payload["total_ms"].is_number_float());
  EXPECT_EQ(e[4].payload.dump(), R"({"asksLeft":10,"limitedBy":"thread"})");
  auto c = copy_live_conversation();
  ASSERT_EQ(c->turns.size(), 1u);
  // The turn joins the question from SetUp, the text of both deltas (the empty one adds nothing)
  // and the signature that came with done.
  EXPECT_EQ(c->turns[0], (Turn{"q", "# Hi", "sg"}));
  EXPECT_EQ(c->thread_id, "t1");
  EXPECT_FALSE(c->in_flight);
}

TEST_F(AskStreamEvents, FailuresReachThePanel) {
  run({data("data: {\"type\":\"delta\",\"text\":\"half\"}\n\n"),
       data("data: {\"type\":\"failed\",\"error\":{\"code\":\"provider_refused\",\"message\":\"No.\"}}\n\n")});
  auto failed = shell.emitted_named("borvix://failed");
  ASSERT_EQ(failed.size(), 1u);
  // The provider's error code is not passed on; the panel gets the message and the flags.
  EXPECT_EQ(failed[0].payload.dump(), R"({"capture_failed":false,"message":"No.","retryable":false,"upgrade":false})");
  EXPECT_EQ(names().back(), "borvix://asks-left");
  EXPECT_EQ(copy_live_conversation()->turns.size(), 1u) << "the partial answer is kept as a turn";

  // The size check on the second failure counts on the first one being gone from the record.
  shell.clear_journal();
  (void)take_live_conversation();
  AskInput in;
  // run() streams to `id`, so it has to be moved on to the new conversation.
  id = open_live_conversation_at(in, std::nullopt, 1).id;
  run({data("data: {\"type\":\"delta\",\"text\":\"cut")});  // ends mid-line
  failed = shell.emitted_named("borvix://failed");
  ASSERT_EQ(failed.size(), 1u);
  // No failed event was in the body: the end of the stream after an unfinished line is itself
  // reported as a failure, and unlike the refusal above it may be retried.
  EXPECT_EQ(failed[0].payload["message"], "the answer was cut off mid-sentence");
  EXPECT_EQ(failed[0].payload["retryable"], true);
}

TEST_F(AskStreamEvents, ReplacedConversationEndsSilently) {
  std::uint64_t newer = 0;
  run({data("data: {\"type\":\"delta\",\"text\":\"old \"}\n\n"),
       data("data: {\"type\":\"delta\",\"text\":\"late\"}\n\n", [&] {
         // Opened between the first delta and the second, while run() still streams for the old
         // `id`, so everything from here on belongs to a conversation that is no longer live.
         newer = open_live_conversation_at(AskInput{}, std::nullopt, 2).id;
       }),
       data("data: {\"type\":\"done\",\"usage\":{\"input_tokens\":1,\"output_tokens\":1},\"credits_remaining\":1}\n\n")});
  // Neither the late delta nor done is emitted, and no asks-left follows.
  EXPECT_EQ(names(), (std::vector<std::string>{"borvix://delta"}));
  auto c = copy_live_conversation();
  EXPECT_EQ(c->id, newer);
  EXPECT_TRUE(c->answer.empty());
  EXPECT_TRUE(c->in_flight) << "the old ask's end does not settle the new conversation";
}

}  // namespace
}  // namespace borvix::app
