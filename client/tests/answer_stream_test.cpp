/*
 * Tests the answer stream reader without a network, by feeding it scripted steps: pieces of data,
 * stalls and broken connections. Most tests write a body as a string, deliver it whole or in
 * pieces, and compare the drained result with a list of strings, in which events appear as JSON
 * and errors as their log text. Others call the event parsers directly, to check optional fields
 * and that the parsers and the stream refuse the same input. The size, depth and value limits are
 * tested for ending the stream, not just for dropping an event.
 */
#include <gtest/gtest.h>

#include "printers.hpp"
#include "borvix/client/answer_stream.hpp"
#include "borvix/common/thread_pool.hpp"
#include "scripted_source.hpp"

using namespace borvix::client;
using namespace borvix::client::testing;
using namespace std::chrono_literals;

namespace {
const std::string kStarted = R"({"type":"started","request_id":"r1","model":"m"})";
// Compact and in the key order the writer uses, so the same string serves as input and as expected
// output.
const std::string kDone = R"({"type":"done","usage":{"input_tokens":1,"output_tokens":2},"credits_remaining":9})";

// The text goes in unescaped, so it must already be valid inside a JSON string.
std::string delta(const std::string& text) { return R"({"type":"delta","text":")" + text + R"("})"; }

// The 30s stall limit is the figure that the stall case below expects in its message.
AnswerStream reader(std::deque<Step> steps, AnswerStreamOptions options = {}) {
  return AnswerStream(std::make_unique<ScriptedSource>(std::move(steps)), std::chrono::steady_clock::now(), 30s,
                      options);
}

// Everything the stream yields until its end: events as their JSON, errors as
// "error: " plus the log text.
std::vector<std::string> drain_all(AnswerStream& s) {
  std::vector<std::string> out;
  while (auto item = s.next_event()) {
    if (*item) {
      out.push_back(write_stream_event(**item).dump());
    } else {
      out.push_back("error: " + message(item->error()));
    }
    // Stops a stream that never ends from hanging the test; it then fails on the item count or
    // contents.
    if (out.size() > 100) break;
  }
  return out;
}

// The default piece is 1 MiB, so the short bodies arrive at once. A piece of 1 delivers single
// bytes.
std::vector<std::string> run(const std::string& body, std::size_t piece = 1 << 20) {
  auto s = reader(chunked(body, piece));
  return drain_all(s);
}
}  // namespace

TEST(AnswerStream, FramingVariantsGiveTheSameEvents) {
  const std::vector<std::string> expected = {
      R"({"type":"delta","text":"hi"})",
      R"({"type":"done","usage":{"input_tokens":1,"output_tokens":2},"credits_remaining":9})"};
  const std::vector<std::pair<const char*, std::string>> bodies = {
      {"lf", "data: " + delta("hi") + "\n\ndata: " + kDone + "\n\n"},
      {"crlf", "data: " + delta("hi") + "\r\n\r\ndata: " + kDone + "\r\n\r\n"},
      {"no space", "data:" + delta("hi") + "\n\ndata:" + kDone + "\n\n"},
      {"comments and other fields",
       ": keep-alive\nevent: message\nid: 7\nretry: 100\ndata: " + delta("hi") + "\n\n\n\n: x\ndata: " + kDone + "\n\n"},
      {"split data lines", "data: {\"type\":\"delta\",\ndata: \"text\":\"hi\"}\n\ndata: " + kDone + "\n\n"},
      {"unknown type skipped",
       "data: {\"type\":\"ping\",\"n\":1}\n\ndata: " + delta("hi") + "\n\ndata: " + kDone + "\n\n"},
  };
  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(body), expected);
    // Byte by byte: CRLF pairs and lines split across pieces read the same.
    EXPECT_EQ(run(body, 1), expected);
  }
}

TEST(AnswerStream, DataLineValues) {
  // Two spaces keep one; a bare "data" line adds an empty line; lines join with \n.
  auto s = run("data:  {\"type\":\"delta\",\ndata\ndata: \"text\":\"a\"}\n\n" + std::string("data: ") + kDone + "\n\n");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], R"({"type":"delta","text":"a"})");
}

TEST(AnswerStream, EndingsAndFailures) {
  // One script and what it should yield. An empty items list stands for a single parse error of
  // which only the beginning is checked.
  struct Case {
    const char* name;
    std::deque<Step> steps;
    std::vector<std::string> items;
  };
  const std::string cut = "error: ProviderUnavailable: the answer was cut off mid-sentence";
  const std::string unfinished = "error: ProviderUnavailable: the answer ended without finishing";
  std::vector<Case> cases;
  cases.push_back({"done then end", {data("data: " + kDone + "\n\n")}, {kDone}});
  // A blank line is what completes an event. This data line is whole, but the stream ends before
  // the blank line, so the delta is not delivered and the answer counts as cut off.
  cases.push_back({"end after undispatched data", {data("data: " + delta("x") + "\n")}, {cut}});
  cases.push_back({"end mid-line", {data("data: " + delta("x"))}, {cut}});
  // Nothing is half received here, but no done event came either, which gives the other message.
  cases.push_back({"end after started", {data("data: " + kStarted + "\n\n")}, {kStarted, unfinished}});
  cases.push_back({"stall", {data("data: " + kStarted + "\n\n"), stall()},
                   {kStarted, "error: could not reach Borvix: the answer stalled: nothing arrived for 30s"}});
  cases.push_back({"transport failure", {broken("Connection reset by peer")},
                   {"error: could not reach Borvix: Connection reset by peer"}});
  // Reading on would be noticed twice over: as the late delta, or as an error from the byte 0xFF,
  // which is never valid in UTF-8.
  cases.push_back({"bytes after done are never read",
                   {data("data: " + kDone + "\n\ndata: " + delta("late") + "\n\n"), data("garbage\xff\n")},
                   {kDone}});
  cases.push_back({"delta without text",
                   {data("data: {\"type\":\"delta\"}\n\n")},
                   {"error: unreadable response from Borvix: could not parse an event: missing field `text` of "
                    "struct Delta"}});
  cases.push_back({"not json", {data("data: {oops\n\n")}, {}});
  // A negative credit count makes the whole event unparseable; it is not clamped to zero.
  cases.push_back({"credits -1", {data("data: " + std::string(R"({"type":"done","usage":{"input_tokens":1,)"
                                                             R"("output_tokens":2},"credits_remaining":-1})") +
                                       "\n\n")},
                   {}});
  // 0xC3 opens a two-byte character and needs a following byte from 0x80 to 0xBF; 0x28 is outside
  // that range.
  cases.push_back({"not utf-8", {data("data: \xc3\x28\n\n")},
                   {"error: unreadable response from Borvix: the answer stream was not valid UTF-8"}});
  // The input has no "upgrade"; it is read as false and written out explicitly. The newlines sit
  // in an ordinary literal because a raw one would keep the backslashes.
  cases.push_back({"failed event",
                   {data(R"(data: {"type":"failed","error":{"code":"provider_refused","message":"No."}})" "\n\n")},
                   {R"({"type":"failed","error":{"code":"provider_refused","message":"No.","upgrade":false}})"}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = reader(std::move(c.steps));
    auto items = drain_all(s);
    if (c.items.empty()) {
      // Unparseable events end the stream with one unreadable error.
      ASSERT_EQ(items.size(), 1u);
      EXPECT_TRUE(items[0].starts_with("error: unreadable response from Borvix: could not parse an event: "))
          << items[0];
    } else {
      std::vector<std::string> expected;
      // Parsing and dumping again evens out the spacing, while ordered_json keeps the keys in
      // their written order, which the text comparison depends on.
      for (auto& i : c.items) expected.push_back(i.starts_with("error") ? i : nlohmann::ordered_json::parse(i).dump());
      EXPECT_EQ(items, expected);
    }
    // Holds after a normal end and after an error alike: the stream is finished and asking again
    // yields nothing.
    EXPECT_TRUE(s.finished());
    EXPECT_FALSE(s.next_event().has_value());
  }
}

TEST(AnswerStream, MultiByteCharacterSplitAcrossPieces) {
  std::string body = "data: " + delta("caf\xc3\xa9") + "\n\ndata: " + kDone + "\n\n";
  // Cuts between 0xC3 and 0xA9, the two bytes of one character. Checking each piece for UTF-8 on
  // its own would refuse the first.
  std::size_t split = body.find("\xc3") + 1;
  auto s = reader({data(body.substr(0, split)), data(body.substr(split))});
  auto first = s.next_event();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::get<StreamDelta>(**first).text, "caf\xc3\xa9");
}

TEST(AnswerStream, TimingsFollowDeltasWithText) {
  // The empty delta is still delivered as an event but does not count as the first token; the one
  // with "x" does. The total appears only with the done event.
  auto s = reader({data("data: " + delta("") + "\n\n"), data("data: " + delta("x") + "\n\n"),
                   data("data: " + kDone + "\n\n")});
  ASSERT_TRUE(s.next_event());
  EXPECT_FALSE(s.first_token());
  ASSERT_TRUE(s.next_event());
  EXPECT_TRUE(s.first_token());
  EXPECT_FALSE(s.total());
  ASSERT_TRUE(s.next_event());
  ASSERT_TRUE(s.total());
  EXPECT_GE(*s.total(), *s.first_token());
}

TEST(AnswerStream, DoneEventOptionalFields) {
  // The allowance has an unknown unit and a "remaining" that is not a number. It must come out as
  // Unknown without failing the event, so that a new kind of allowance does not cost the user the
  // answer's end.
  auto events = run(std::string("data: ") +
                    R"({"type":"done","usage":{"input_tokens":1,"output_tokens":2},"credits_remaining":0,)"
                    R"("allowance":{"unit":"gems","remaining":"lots"},"thread_id":null,"signature":"sig",)"
                    R"("follow_ups_per_capture":3,"follow_ups_this_week":{"remaining":1,"resets_at":5}})"
                    "\n\n");
  ASSERT_EQ(events.size(), 1u);
  // Parses what the stream's event was written out as, so the fields below have passed through the
  // writer as well as the reader.
  auto done = parse_stream_event(events[0]);
  ASSERT_TRUE(done);
  auto& d = std::get<StreamDone>(*done);
  EXPECT_EQ(d.allowance, Allowance{Allowance::Unit::Unknown});
  EXPECT_EQ(d.thread_id, std::nullopt);
  EXPECT_EQ(d.signature, "sig");
  EXPECT_EQ(d.follow_ups_this_week, (WeeklyFollowUps{1, 5}));

  // A null allowance reads the same as a missing one.
  auto none = parse_stream_event(R"({"type":"done","usage":{"input_tokens":1,"output_tokens":2},)"
                                 R"("credits_remaining":0,"allowance":null})");
  ASSERT_TRUE(none);
  EXPECT_EQ(std::get<StreamDone>(*none).allowance, std::nullopt);
  // The keys come out in alphabetical order, and the 0 is not written for this unit.
  EXPECT_EQ(write_allowance(Allowance{Allowance::Unit::Analyses, 0, 2, 5}).dump(),
            R"({"per_day":5,"remaining_today":2,"unit":"analyses"})");
  // Tolerance covers unknown units only: "credits" is known, so leaving out its amount is an
  // error.
  EXPECT_FALSE(parse_stream_event(R"({"type":"done","usage":{"input_tokens":1,"output_tokens":2},)"
                                  R"("credits_remaining":0,"allowance":{"unit":"credits"}})"));
}

TEST(AnswerStream, UnknownTypeErrorListsTheKnownNames) {
  auto r = parse_stream_event(R"({"type":"ping"})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("ping"), std::string::npos);
  for (auto name : {"started", "delta", "done", "failed"}) EXPECT_NE(r.error().find(name), std::string::npos);
  // The full parser refuses an unknown type, whereas this lighter reading reports it as Unknown,
  // which lets the stream skip it. A type that is not a string gives no kind at all.
  EXPECT_EQ(parse_stream_event_kind(R"({"type":"ping"})"), StreamEventKind::Unknown);
  EXPECT_EQ(parse_stream_event_kind(R"({"type":1})"), std::nullopt);
}

TEST(AnswerStream, OversizedLineOrEventEndsTheStream) {
  AnswerStreamOptions small{.max_line = 64};
  // 206 bytes without a newline, in pieces of 16. The limit has to act while the line is still
  // growing: the fifth piece brings it to 80 bytes, past the 64 allowed.
  auto long_line = reader(chunked("data: " + std::string(200, 'x'), 16), small);
  auto items = drain_all(long_line);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], "error: unreadable response from Borvix: a line of the answer stream exceeded 64 bytes");

  std::string many;
  // No line here comes near 64 bytes, but their values add up to 200. With no blank line to
  // complete the event, the sum must be checked as lines arrive.
  for (int i = 0; i < 20; ++i) many += "data: 0123456789\n";
  auto long_event = reader({data(many)}, small);
  items = drain_all(long_event);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], "error: unreadable response from Borvix: an event of the answer stream exceeded 64 bytes");
}

TEST(AnswerStream, DeeplyNestedEventEndsTheStream) {
  // Nesting past the reader's limit is refused by the full reader and by the
  // lighter reading of the type alike, whatever the type names: a peer cannot
  // have such events skipped and send them again and again.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  for (const char* type : {"ping", "delta"}) {
    SCOPED_TRACE(type);
    const std::string event = std::string(R"({"type":")") + type + R"(","x":)" + deep + "}";
    EXPECT_EQ(parse_stream_event_kind(event), std::nullopt);
    // Valid events follow the nested one, so a stream that merely skipped it would yield more than
    // one item.
    auto items = run("data: " + event + "\n\ndata: " + delta("hi") + "\n\ndata: " + kDone + "\n\n");
    ASSERT_EQ(items.size(), 1u) << items.back();
    EXPECT_EQ(items[0], "error: unreadable response from Borvix: could not parse an event: JSON nested too deeply");
  }
  // Within the limit an unknown type is still skipped, and "type" is read only
  // at the top.
  EXPECT_EQ(parse_stream_event_kind(R"({"x":)" + std::string(100, '[') + std::string(100, ']') + R"(,"type":"ping"})"),
            StreamEventKind::Unknown);
  // A "type" inside another object, one inside a top-level array, and text after the closing brace
  // each give no kind.
  EXPECT_EQ(parse_stream_event_kind(R"({"x":{"type":"ping"}})"), std::nullopt);
  EXPECT_EQ(parse_stream_event_kind(R"([{"type":"ping"}])"), std::nullopt);
  EXPECT_EQ(parse_stream_event_kind(R"({"type":"ping"} x)"), std::nullopt);
}

TEST(AnswerStream, AnEventPackedWithValuesEndsTheStream) {
  const std::string tail = "\n\ndata: " + delta("hi") + "\n\ndata: " + kDone + "\n\n";
  const std::string too_many =
      "error: unreadable response from Borvix: could not parse an event: JSON holds too many values";
  // {"type":...,"text":"x","pad":[0,...]} holds four values besides the zeros.
  const auto padded = [](const char* type, std::size_t values) {
    std::string event = std::string(R"({"type":")") + type + R"(","text":"x","pad":[0)";
    // Starts at 5 because the object, the type, the text, the array and its first zero are already
    // there. For example, values = 7 adds two more zeros.
    for (std::size_t i = 5; i < values; ++i) event += ",0";
    return event + "]}";
  };
  auto at_bound = run("data: " + padded("delta", kMaxEventValues) + tail);
  // The padded delta, "hi" and done: a count equal to the bound is accepted, and the unknown "pad"
  // is ignored.
  ASSERT_EQ(at_bound.size(), 3u);
  EXPECT_EQ(at_bound[0], R"({"type":"delta","text":"x"})");
  // One past it, whatever the type names (an unknown one is not skipped).
  for (const char* type : {"delta", "ping"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(parse_stream_event_kind(padded(type, kMaxEventValues + 1)), std::nullopt);
    EXPECT_EQ(run("data: " + padded(type, kMaxEventValues + 1) + tail), std::vector<std::string>{too_many});
  }

  // Events just under the line bound packed with small values: a flat list of
  // empty objects, and groups of arrays nested to the depth limit side by side.
  for (const std::string& group : {std::string("{}"), std::string(126, '[') + std::string(126, ']')}) {
    // With the outer object and the "text" array, 126 nested arrays make 128 levels. In the loop's
    // condition, 3 covers a comma and the closing "]}", while 64 leaves room for the "data: "
    // prefix, so the line limit is not what stops the event.
    std::string event = R"({"type":"delta","text":[)" + group;
    while (event.size() + group.size() + 3 < kMaxStreamLine - 64) event += "," + group;
    event += "]}";
    EXPECT_EQ(run("data: " + event + tail), std::vector<std::string>{too_many}) << group.substr(0, 4);
  }

  // A large answer is one value: it still reads, through the full reader too.
  const std::string text(7u << 20, 'a');
  // With "text" ahead of "type" this is not the plain form, so the direct reading passes it on to
  // the full reader.
  auto large = run("data: {\"text\":\"" + text + "\",\"type\":\"delta\"}" + tail);
  ASSERT_EQ(large.size(), 3u);
  EXPECT_EQ(large[0], R"({"type":"delta","text":")" + text + R"("})");
}

TEST(AnswerStream, RestOfBodyIsDrainedAfterDone) {
  borvix::ThreadPool pool(1);
  // Shared with the source, because the source moves into the stream and the count is still needed
  // once that is gone.
  auto reads = std::make_shared<int>(0);
  {
    // The block ends the stream's life right after the done event, which hands the unread rest of
    // the body to the pool.
    AnswerStream s(std::make_unique<ScriptedSource>(
                       std::deque<Step>{data("data: " + kDone + "\n\n"), data("tail"), data("tail")}, reads),
                   std::chrono::steady_clock::now(), 30s, AnswerStreamOptions{.drain_runtime = &pool});
    ASSERT_TRUE(s.next_event());
  }
  // Must come before the count is read: it is a plain int that the pool's thread may still be
  // raising.
  pool.wait_idle();
  // One read for the event, then the drain read both tails and the end.
  EXPECT_EQ(*reads, 4);
}

TEST(AnswerStream, DeltaShortcutAgreesWithTheFullReader) {
  const std::vector<std::string> events = {
      R"({"type":"delta","text":"plain"})",
      R"({"type":"delta","text":""})",
      R"({"type":"delta","text":"a\"b\\c\/d\b\f\n\r\t"})",
      R"({"type":"delta","text":"\u00e9\u20AC\ud83d\ude00"})",
      R"({"type":"delta","text":"caf)" "\xc3\xa9" R"("})",
      R"({"type":"delta","text":"\ud83d"})",         // lone high surrogate
      R"({"type":"delta","text":"\ude00x"})",        // lone low surrogate
      R"({"type":"delta","text":"\x"})",             // unknown escape
      R"({"type":"delta","text":"\u12"})",           // short escape
      R"({"type":"delta","text":"a"b"})",            // bare quote
      "{\"type\":\"delta\",\"text\":\"tab\there\"}",  // raw control byte
      R"({"text":"swapped","type":"delta"})",
      R"({"type":"delta","text":"x"} )",
      R"({"type":"delta","text":"x","text":"y"})",
  };
  for (const auto& e : events) {
    SCOPED_TRACE(e);
    auto s = reader({data("data: " + e + "\n\n")});
    auto item = s.next_event();
    ASSERT_TRUE(item);
    auto direct = parse_stream_event(e);
    // Both must accept or both refuse. Where they accept, the events must be equal; the error
    // texts are not compared.
    ASSERT_EQ(item->has_value(), direct.has_value());
    if (direct) {
      EXPECT_EQ(**item, *direct);
    }
  }
}
