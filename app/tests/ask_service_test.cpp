// The ask against borvix-server on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "app/ask/ask_stream.hpp"
#include "app/ask/conversation.hpp"
#include "app/ask/follow_up.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "ask_test_env.hpp"
#include "ask_test_server.hpp"
#include "borvix/common/thread_pool.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

using testing::TestServer;

// A small real picture: a PNG of a few coloured pixels.
AskInput real_capture(ModelChoice model = ModelChoice::Best) {
  std::vector<std::uint8_t> px(8 * 4 * 4, 0x80);
  auto image = client::make_bgra_image(px.data(), px.size(), 8, 4);
  EXPECT_TRUE(image);
  auto png = client::encode_png(*image);
  EXPECT_TRUE(png);
  AskInput in;
  in.picture.assign(png->begin(), png->end());
  in.content = AskContent{8, 4, ImageFormat::Png};
  in.model = model;
  return in;
}

// Fixture for asks that go through a real client to a local test server. ask() opens a
// conversation and streams on the test's thread, deliver_events() then runs what was queued, and
// the test reads the shell's journal. A test installs its own client first, since the token and
// time limit may be what is being tested.
class AskService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The app streams on the runtime, so every event it emits waits in the
    // main thread's queue; here the stream runs on the test's thread.
    shell.set_queue_all_posts(true);
    shell.add_window("panel");
    shell.add_window("settings");
    clear_follow_up_allowance();
    clear_token_records();
    (void)take_live_conversation();
  }
  void TearDown() override {
    // Running work may still use the client, so the runtime must be idle before the client,
    // conversation and token records are cleared.
    runtime().wait_idle();
    clear_service_client();
    (void)take_live_conversation();
    clear_token_records();
  }
  // Opens a conversation for a capture and runs its first ask to the end.
  std::uint64_t ask(const std::optional<std::string>& question, ModelChoice model = ModelChoice::Best) {
    // The stored capture and the request part ways here: the question goes into the request and,
    // separately, into the conversation as pending, so the capture itself stays free of it.
    AskInput capture = real_capture(model);
    AskInput first = capture;
    first.question = question;
    auto opened = open_live_conversation(std::move(capture), question);
    ask_and_stream(shell, std::move(first), opened.id);
    deliver_events();
    return opened.id;
  }
  // Runs the queued events and closures as the main thread would, once the runtime is idle.
  void deliver_events() {
    // A queued closure may start more work on the runtime, and that work may queue more events, so
    // both steps repeat until a pass runs nothing. Doing either once could leave events behind.
    do runtime().wait_idle();
    while (shell.run_pending() > 0);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted()) out.push_back(e.event);
    return out;
  }
  // Exactly one failure must be in the journal, so a test that asks repeatedly clears it first.
  // With none, a null value is returned so the caller's checks fail instead of indexing an empty
  // list.
  nlohmann::json failed_payload() {
    auto failed = shell.emitted_named("borvix://failed");
    EXPECT_EQ(failed.size(), 1u);
    return failed.empty() ? nlohmann::json() : failed[0].payload;
  }
  testing::TempHome home;
  TestServer server;
  shell::FakeShell shell;
};

TEST_F(AskService, FullStreamThenFollowUp) {
  install_service_client(server.client());
  auto id = ask(std::nullopt);
  auto n = names();
  ASSERT_GE(n.size(), 5u);
  EXPECT_EQ(n.front(), "borvix://started");
  EXPECT_EQ(n[n.size() - 3], "borvix://archive-changed") << "the plan's follow-ups were reported";
  EXPECT_EQ(n[n.size() - 2], "borvix://done");
  EXPECT_EQ(n.back(), "borvix://asks-left");
  std::string streamed;
  for (const auto& d : shell.emitted_named("borvix://delta")) streamed += d.payload["text"].get<std::string>();
  auto c = copy_live_conversation();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, id);
  ASSERT_EQ(c->turns.size(), 1u);
  EXPECT_EQ(c->turns[0].answer, streamed);
  EXPECT_NE(streamed.find("```"), std::string::npos) << "a real markdown answer with code";
  EXPECT_FALSE(c->turns[0].question);
  ASSERT_TRUE(c->turns[0].signature);
  ASSERT_TRUE(c->thread_id);
  auto done = shell.emitted_named("borvix://done")[0].payload;
  EXPECT_EQ(done["allowance"]["unit"], "credits");
  EXPECT_TRUE(done["total_ms"].is_number_float());
  EXPECT_TRUE(done["first_token_ms"].is_number_float());
  // The stream reported a plan of 3 follow-ups. The first turn does not count against it, so 3
  // remain; the follow-up below brings this to 2.
  EXPECT_EQ(shell.emitted_named("borvix://asks-left").back().payload.dump(), R"({"asksLeft":3,"limitedBy":"plan"})");

  // A follow-up carries the turn, the signature and the thread id back.
  shell.clear_journal();
  follow_up(shell, "scenario:normal and the second line?");
  deliver_events();
  c = copy_live_conversation();
  ASSERT_EQ(c->turns.size(), 2u) << ::testing::PrintToString(names());
  EXPECT_EQ(c->turns[1].question, "scenario:normal and the second line?");
  EXPECT_FALSE(c->in_flight);
  EXPECT_EQ(shell.emitted_named("borvix://asks-left").back().payload.dump(), R"({"asksLeft":2,"limitedBy":"plan"})");
}

// The client waits 400 ms and the scripted stall lasts 3000, so the read times out. This is
// reported as a lost connection, yet the text already received is committed as a turn, unlike a
// failure that comes before any text.
TEST_F(AskService, StalledStream) {
  install_service_client(server.client(testing::kServerToken, std::chrono::milliseconds(400)));
  ask(std::string("scenario:stall:3000"));
  auto p = failed_payload();
  EXPECT_EQ(p["message"], "Borvix could not reach the server. Check your connection.");
  EXPECT_EQ(p["retryable"], true);
  EXPECT_EQ(names().back(), "borvix://asks-left");
  EXPECT_TRUE(copy_live_conversation()->turns.size() == 1u) << "the text before the stall is kept";
}

TEST_F(AskService, CutOffAndOtherEndings) {
  install_service_client(server.client());
  struct Case {
    const char* question;
    const char* message;
    bool retryable;
  };
  // The question's text tells the test server how to behave. A stream that ends early may be
  // retried, a reply of the wrong kind or a refusal by the model may not, and a status refusal
  // follows its status.
  const Case cases[] = {
      {"scenario:cutoff", "the answer was cut off mid-sentence", true},
      {"scenario:unfinished", "the answer ended without finishing", true},
      {"scenario:json", "Borvix got an unexpected response. Try again in a moment.", false},
      {"scenario:failed", "The model declined to answer this capture.", false},
      {"scenario:status:429", "Scripted refusal 429.", true},
      {"scenario:status:402", "Scripted refusal 402.", false},
  };
  for (const auto& c : cases) {
    shell.clear_journal();
    ask(std::string(c.question));
    auto p = failed_payload();
    EXPECT_EQ(p["message"], c.message) << c.question;
    EXPECT_EQ(p["retryable"], c.retryable) << c.question;
    EXPECT_EQ(p["capture_failed"], false);
    EXPECT_EQ(names().back(), "borvix://asks-left") << c.question;
  }
}

TEST_F(AskService, HeadDeadline) {
  // 400 ms plus one second per 8 KiB sent: a head paused for 3 s misses it.
  install_service_client(server.client(testing::kServerToken, std::chrono::milliseconds(400)));
  // The picture is tiny, so its size adds little to the 400 ms. No head arrives in time, hence no
  // started event either.
  ask(std::string("scenario:head:3000"));
  auto p = failed_payload();
  EXPECT_EQ(p["message"], "Borvix could not reach the server. Check your connection.");
  EXPECT_EQ(p["retryable"], true);
  EXPECT_TRUE(shell.emitted_named("borvix://started").empty());
}

TEST_F(AskService, RefusalStatusTable) {
  install_service_client(server.client());
  struct Case {
    int status;
    const char* body;
    const char* message;
    bool retryable;
    bool upgrade;
  };
  // An empty or unreadable body falls back to a sentence chosen by status; a body with a known
  // code overrides it. The last row shows the code winning: 502 with no body is retryable, but a
  // 500 carrying provider_refused is not. The upgrade flag comes from the body.
  const Case cases[] = {
      {401, "", "Sign in to use Borvix.", false, false},
      {402, "{\"code\":\"out_of_credits\",\"message\":\"Buy more.\",\"upgrade\":true}", "Buy more.", false, true},
      {409, "", "There's already an account for that address.", false, false},
      {413, "", "That selection was too large to send. Try a smaller region.", false, false},
      {415, "", "Borvix could not send that capture. Try updating.", false, false},
      {422, "nope", "Borvix could not send that capture. Try updating.", false, false},
      {429, "", "Too many attempts. Wait a few minutes and try again.", true, false},
      {502, "", "Borvix is briefly unavailable. Try again.", true, false},
      {503, "<html>down</html>", "Borvix is briefly unavailable. Try again.", true, false},
      {504, "", "Borvix is briefly unavailable. Try again.", true, false},
      {418, "", "Something went wrong. Try again.", true, false},
      {500, "{\"code\":\"provider_refused\",\"message\":\"Refused.\"}", "Refused.", false, false},
  };
  for (const auto& c : cases) {
    shell.clear_journal();
    // The reply is served once, so each case consumes its own and none is left for the next.
    server.respond({{"path", "/v1/explain"}, {"status", c.status}, {"body", c.body}, {"times", 1}});
    ask(std::string("why"));
    auto p = failed_payload();
    EXPECT_EQ(p["message"], c.message) << c.status;
    EXPECT_EQ(p["retryable"], c.retryable) << c.status;
    EXPECT_EQ(p["upgrade"], c.upgrade) << c.status;
  }
}

// The head arrives in time but the body trickles in too slowly for the 300 ms limit. The known
// status still decides the failure, so the result is the sentence for 429 and not the unreachable
// message, and the body's "x" is not shown.
TEST_F(AskService, RefusedHeadWithoutBodyUsesTheStatusDefault) {
  install_service_client(server.client(testing::kServerToken, std::chrono::milliseconds(300)));
  server.respond({{"path", "/v1/explain"}, {"status", 429}, {"body", "{\"code\":\"rate_limited\",\"message\":\"x\"}"},
                  {"trickle_ms", 200}, {"times", 1}});
  ask(std::string("why"));
  auto p = failed_payload();
  EXPECT_EQ(p["message"], "Too many attempts. Wait a few minutes and try again.");
  EXPECT_EQ(p["retryable"], true);
}

TEST_F(AskService, UnauthenticatedIsCheckedWithTheAccount) {
  // The service refuses the ask but still knows the token: its own message.
  install_service_client(server.client());
  {
    // Plants the mark of an earlier refusal. The inner scope releases the lock before the ask,
    // whose account check needs the same record.
    auto& r = refused_token_record();
    std::lock_guard lock(r.mutex);
    r.token = testing::kServerToken;
  }
  ask(std::string("scenario:status:401"));
  EXPECT_EQ(failed_payload()["message"], "Scripted refusal 401.");
  {
    auto& r = refused_token_record();
    std::lock_guard lock(r.mutex);
    EXPECT_FALSE(r.token) << "the account check cleared the mark";
  }

  // A token the service no longer knows: the sign-in sentence, marked once.
  shell.clear_journal();
  // Here the account check does not know the token either, so the sign-in sentence is shown and
  // the token is recorded as refused.
  install_service_client(server.client("forgotten-token"));
  ask(std::string("why"));
  auto p = failed_payload();
  EXPECT_EQ(p["message"], kSignInAgainMessage);
  EXPECT_EQ(std::string(kSignInAgainMessage).size(), 115u);
  EXPECT_EQ(p["retryable"], false);
  auto& r = refused_token_record();
  // Held to the end of the test body, so it is released before TearDown clears the same record.
  std::lock_guard lock(r.mutex);
  EXPECT_EQ(r.token, "forgotten-token");
}

TEST_F(AskService, SecondCaptureSilencesTheFirstAsk) {
  install_service_client(server.client());
  AskInput capture = real_capture();
  AskInput first = capture;
  first.question = "scenario:slow:40";
  auto opened = open_live_conversation(std::move(capture), first.question);
  // Runs on the runtime's threads, unlike ask(), so this thread is free to open a second capture
  // mid-stream.
  spawn_ask(shell, std::move(first), opened.id);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shell.emitted_named("borvix://delta").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    shell.run_pending();
  }
  // Replaces the conversation while the first ask is streaming, which makes that ask's id stale.
  // No ask is started for the new one, so whatever changes it afterwards came from the old stream.
  auto second = open_live_conversation(real_capture(), std::string("next"));
  ASSERT_TRUE(second.previous);
  const std::size_t seen = shell.emitted().size();
  deliver_events();
  EXPECT_LE(shell.emitted().size(), seen + 1) << "at most the delta already on its way";
  // However the old ask ends, its stale id settles nothing: no closing event, no text in the new
  // conversation, which stays in flight.
  EXPECT_TRUE(shell.emitted_named("borvix://done").empty());
  EXPECT_TRUE(shell.emitted_named("borvix://asks-left").empty());
  auto c = copy_live_conversation();
  EXPECT_EQ(c->id, second.id);
  EXPECT_TRUE(c->answer.empty());
  EXPECT_TRUE(c->in_flight);
}

}  // namespace
}  // namespace borvix::app
