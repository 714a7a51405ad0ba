// The real ask request against borvix-server: the multipart upload, the event
// stream in every framing, and the stream's failure outcomes with short limits.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "printers.hpp"
#include "borvix/client/answer_stream.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/common/thread_pool.hpp"
#include "server_process.hpp"

using namespace borvix::client;
using namespace borvix::client::testing;
using namespace std::chrono_literals;

namespace {
// The length is given because the size field holds zero bytes, where a plain C string would end.
// The field says 8: the bytes of "WEBP" and "VP8L" that follow it.
const std::string kWebp = std::string("RIFF\x08\x00\x00\x00WEBPVP8L", 16);

// The declared format and the picture's bytes are separate arguments, so a test can make them
// disagree. An empty question leaves the key out of the request altogether.
ExplainUpload upload(const std::string& question, ImageFormat format = ImageFormat::Webp,
                     std::string picture = kWebp) {
  nlohmann::ordered_json request;
  request["content"] = {{"kind", "image"}, {"format", image_format_name(format)}, {"width", 640}, {"height", 480}};
  request["client"] = {{"version", "1.0.25"}, {"platform", "linux"}};
  if (!question.empty()) request["question"] = question;
  return ExplainUpload{request.dump(), std::move(picture), format};
}

// What one ask produced. Events received before an error stay in the list, so a test can look at
// both.
struct Outcome {
  std::vector<StreamEvent> events;
  std::optional<ClientError> error;
  std::string text;  // the deltas joined
};

// Opens the stream with 5s allowed for the response head, then reads it to its end. The error can
// come from either stage: a failed open returns at once with no events, a failed read ends the
// loop. The stall limit applies to the reading only.
Outcome ask(const ServiceClient& c, const ExplainUpload& u, std::chrono::milliseconds stall = 2s) {
  Outcome out;
  auto response = open_explain_stream(c, u, 5s);
  if (!response) {
    out.error = response.error();
    return out;
  }
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->content_type, "text/event-stream");
  AnswerStream stream(std::move(response->body), std::chrono::steady_clock::now(), stall,
                      AnswerStreamOptions{.drain_runtime = &borvix::runtime()});
  // An empty optional means the stream is over; a filled one holds either an event or an error.
  // Hence the two dereferences to reach the event.
  while (auto item = stream.next_event()) {
    if (!*item) {
      out.error = item->error();
      break;
    }
    if (auto* d = std::get_if<StreamDelta>(&**item)) out.text += d->text;
    out.events.push_back(**item);
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so settings left on one test's server do not
// reach the next. The server is declared before the client and is therefore destroyed after it.
class ExplainTest : public ::testing::Test {
 protected:
  ServerProcess server;
  ServiceClient client;
  // The setup is here and not in a constructor because ASSERT macros return from the function,
  // which a constructor does not allow.
  void SetUp() override {
    ASSERT_GT(server.port(), 0);
    client = *build_service_client(ClientConfig{server.base(), kTestToken, "1.0.25", "linux", 2s, 5s});
  }
};
}  // namespace

TEST_F(ExplainTest, EveryFramingGivesTheSameAnswer) {
  auto plain = ask(client, upload("What is this?"));
  ASSERT_FALSE(plain.error) << message(*plain.error);
  // At least three: the start, one or more deltas, and the end.
  ASSERT_GE(plain.events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<StreamStarted>(plain.events.front()));
  auto& done = std::get<StreamDone>(plain.events.back());
  EXPECT_EQ(done.allowance->unit, Allowance::Unit::Credits);
  EXPECT_TRUE(done.thread_id && done.signature && done.follow_ups_this_week);
  // The answer is markdown built from the request.
  for (auto part : {"## What I see", "- format: **webp**", "```python", "$$", "640", "What is this?"}) {
    EXPECT_NE(plain.text.find(part), std::string::npos) << part;
  }
  for (auto scenario : {"crlf", "split", "comments", "unknown", "trailing", "slow:20"}) {
    SCOPED_TRACE(scenario);
    // The scenario is named inside the question, and the answer quotes the question, so the text
    // differs from the plain one in that line.
    const std::string question = std::string("What is this? scenario:") + scenario;
    auto other = ask(client, upload(question));
    ASSERT_FALSE(other.error) << message(*other.error);
    ASSERT_GE(other.events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<StreamStarted>(other.events.front()));
    EXPECT_TRUE(std::holds_alternative<StreamDone>(other.events.back()));
    std::string expected = plain.text;
    // Swaps the quoted line for the one with the scenario in it. 16 is the length of "> What is
    // this?\n": 2 for the quote mark and space, 13 for the question, 1 for the newline.
    expected.replace(expected.find("> What is this?\n"), 16, "> " + question + "\n");
    EXPECT_EQ(other.text, expected);
  }
}

TEST_F(ExplainTest, FailureOutcomes) {
  struct Case {
    const char* question;
    ClientError expected;
  };
  const std::vector<Case> cases = {
      {"scenario:cutoff",
       ClientError::api({ApiErrorCode::ProviderUnavailable, "the answer was cut off mid-sentence", false})},
      {"scenario:unfinished",
       ClientError::api({ApiErrorCode::ProviderUnavailable, "the answer ended without finishing", false})},
      {"scenario:stall:4000", ClientError::unreachable("the answer stalled: nothing arrived for 1s")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    // The 1s given here is the figure the stall text quotes; the default of 2s would change that
    // message.
    auto out = ask(client, upload(c.question), 1s);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, c.expected);
  }
  auto dropped = ask(client, upload("scenario:drop"));
  ASSERT_TRUE(dropped.error);
  EXPECT_EQ(dropped.error->kind(), ClientError::Kind::Unreachable);

  auto refused = ask(client, upload("scenario:failed"));
  // A failure the server reports is an ordinary event, the last one, and not a stream error.
  ASSERT_FALSE(refused.error);
  EXPECT_EQ(std::get<StreamFailed>(refused.events.back()).error.code, ApiErrorCode::ProviderRefused);

  auto bad = ask(client, upload("scenario:badjson"));
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->kind(), ClientError::Kind::Unreadable);

  auto huge = ask(client, upload("scenario:oversize"));
  ASSERT_TRUE(huge.error);
  // 8388608 is 8 * 1024 * 1024, the longest line accepted when no other limit is set.
  EXPECT_EQ(*huge.error, ClientError::unreadable("a line of the answer stream exceeded 8388608 bytes"));
}

TEST_F(ExplainTest, RefusedAsksAndTheHeadDeadline) {
  auto response = open_explain_stream(client, upload("scenario:status:402"), 5s);
  // A refusal still counts as a successful open: the caller has to look at the status and read the
  // error from the body.
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 402);
  EXPECT_EQ(read_api_error(*response, 2s).api_error().code, ApiErrorCode::OutOfCredits);

  auto json = open_explain_stream(client, upload("scenario:json"), 5s);
  ASSERT_TRUE(json);
  // The open does not insist on an event stream either, so the content type is also the caller's
  // to check.
  EXPECT_EQ(json->content_type, "application/json");

  auto slow = open_explain_stream(client, upload("scenario:head:3000"), 1s);
  // Here the open itself fails, as the head did not arrive within the 1s allowed.
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), ClientError::unreachable("no response within 1s"));

  auto stranger = *build_service_client(ClientConfig{server.base(), "nobody", "1.0.25", "linux", 2s, 5s});
  auto unauthenticated = open_explain_stream(stranger, upload(""), 5s);
  ASSERT_TRUE(unauthenticated);
  EXPECT_EQ(read_api_error(*unauthenticated, 2s).api_error().code, ApiErrorCode::Unauthenticated);
}

TEST_F(ExplainTest, OversizedRefusalGivesTheStatusDefault) {
  // Has the server give a prepared answer to the next ask. The ASSERT inside returns from the
  // lambda only, so after a failure there the test body carries on.
  auto refuse = [&](const std::string& body) {
    auto c = *build_service_client(ClientConfig{server.base(), kTestToken, "1.0.25", "linux", 2s, 5s});
    HttpRequest r;
    r.method = "POST";
    r.url = *join_base_url(server.base(), "/_control/respond");
    r.body = nlohmann::json{{"path", "/v1/explain"}, {"status", 402}, {"body", body}, {"times", 1}}.dump();
    r.content_type = "application/json";
    ASSERT_EQ(perform(c, r)->status, 204);
  };
  const std::string document = R"({"code":"out_of_credits","message":"Buy more.","upgrade":true})";
  refuse(document);
  auto response = open_explain_stream(client, upload("q"), 5s);
  ASSERT_TRUE(response);
  EXPECT_EQ(read_api_error(*response, 5s), ClientError::api({ApiErrorCode::OutOfCredits, "Buy more.", true}));

  // Trailing spaces leave the JSON valid, so size is the only difference from the document
  // accepted above. Its own message is then lost and the default for 402 takes its place.
  refuse(document + std::string(kMaxResponseBody, ' '));
  response = open_explain_stream(client, upload("q"), 5s);
  ASSERT_TRUE(response);
  EXPECT_EQ(read_api_error(*response, 5s), ClientError::api(default_api_error(402)));
}

TEST_F(ExplainTest, ServerChecksTheMultipartShape) {
  // A picture whose bytes do not match its declared format is refused.
  auto mismatched = open_explain_stream(client, upload("", ImageFormat::Jpeg, kWebp), 5s);
  ASSERT_TRUE(mismatched);
  EXPECT_EQ(mismatched->status, 422);
  // These four bytes do match the declared JPEG format, which shows that the mismatch caused the
  // refusal above.
  auto jpeg = ask(client, upload("", ImageFormat::Jpeg, std::string("\xFF\xD8\xFF\xE0", 4)));
  EXPECT_FALSE(jpeg.error);
  auto empty = open_explain_stream(client, upload("", ImageFormat::Webp, ""), 5s);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 422);
}

TEST_F(ExplainTest, StreamOutlivesTheClientThatOpenedIt) {
  // Declared outside the block so that the response outlives the client, which is destroyed at the
  // closing brace.
  std::optional<StreamingResponse> response;
  {
    // A client replaced (say, by signing out) while its answer still streams.
    auto own = *build_service_client(ClientConfig{server.base(), kTestToken, "1.0.25", "linux", 2s, 5s});
    auto opened = open_explain_stream(own, upload("q"), 5s);
    ASSERT_TRUE(opened);
    response = std::move(*opened);
  }
  AnswerStream stream(std::move(response->body), std::chrono::steady_clock::now(), 2s, AnswerStreamOptions{});
  std::optional<StreamEvent> last;
  while (auto item = stream.next_event()) {
    ASSERT_TRUE(*item) << message(item->error());
    last = **item;
  }
  ASSERT_TRUE(last);
  EXPECT_TRUE(std::holds_alternative<StreamDone>(*last));
}

TEST_F(ExplainTest, OneClientServesManyThreadsAtOnce) {
  // Streamed asks and plain requests from several threads through copies of
  // one client, all at the same time: every one completes, and the connections
  // they leave behind serve the next requests.
  constexpr int kThreads = 6, kRounds = 8;
  std::atomic<int> failures{0};
  // Holds the threads back until all six have arrived, so that their first asks overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The client is copied on the main thread as the closure is built. The counter and the latch
    // are captured by reference, which holds because the threads are joined before either goes out
    // of scope.
    threads.emplace_back([&, copy = client, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        auto answer = ask(copy, upload("thread " + std::to_string(t)));
        // The emptiness check must come before back(), which is undefined on an empty vector.
        if (answer.error || answer.events.empty() || !std::holds_alternative<StreamDone>(answer.events.back())) {
          ++failures;
        }
        if (!fetch_account_status(copy)) ++failures;
        if (auto protocol = probe_protocol(copy); !protocol || *protocol != "2") ++failures;
      }
    });
  }
  // Joining first makes the count final: 6 threads of 8 rounds, with up to three failures counted
  // per round.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
