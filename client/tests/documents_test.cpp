/*
 * Feeds literal JSON to the readers for the service's documents and compares the structs, success
 * flags or re-serialised text that come back. A reader returns a result that must be tested for
 * success before it is dereferenced; on failure error() holds the text. Tests that involve a
 * writer either turn a parsed struct back into JSON or start from a struct and read its written
 * form again. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <functional>

#include "borvix/client/documents.hpp"
#include "borvix/client/errors.hpp"
#include "borvix/client/stream_event.hpp"

using namespace borvix::client;

TEST(Documents, UsageReportDefaultsAndNulls) {
  auto only_plan = read_usage_report(R"({"plan":"free"})");
  ASSERT_TRUE(only_plan) << only_plan.error();
  // The unnamed members keep their defaults, so this equality covers the whole report and not just
  // the plan.
  EXPECT_EQ(*only_plan, UsageReport{.plan = "free"});
  EXPECT_FALSE(only_plan->unlimited);
  EXPECT_TRUE(only_plan->rows.empty());

  auto no_limit = read_usage_report(R"({"plan":"free","analyses_24h_limit":null,"analyses_24h":3})");
  ASSERT_TRUE(no_limit);
  EXPECT_EQ(no_limit->analyses_24h, 3u);
  // A null limit becomes nullopt, which stays distinct from a limit of 0, and the count beside it
  // still reads as 3.
  EXPECT_EQ(no_limit->analyses_24h_limit, std::nullopt);
}

// One broken rule makes the reader refuse the document instead of returning a partly filled
// struct. 4294967295 is the largest 32-bit unsigned value, so it passes, while one more is refused
// and does not wrap to 0. The array form is positional: [null,"pro",5] gives email, plan and
// credits, and may stop there because the later members are optional. A seventh value has no
// member left to fill.
TEST(Documents, ReadingRulesRefuseTheWholeDocument) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case account[] = {
      {R"({"plan":"pro","credits":5})", true},
      {R"({"plan":"pro"})", false},                                                   // credits required
      {R"({"plan":"pro","credits":5,"credits":6})", false},                           // duplicate key
      {R"({"plan":"pro","credits":4294967295})", true},
      {R"({"plan":"pro","credits":4294967296})", false},                              // out of range
      {R"({"plan":"pro","credits":-1})", false},
      {R"({"plan":"pro","credits":1.0})", false},                                     // a fraction
      {R"({"plan":"pro","credits":"5"})", false},
      {R"({"plan":null,"credits":5})", false},                                        // a required member
      {R"({"plan":"pro","credits":5,"follow_ups_this_week":{"remaining":1}})", false},  // resets_at required
      {R"({"plan":"pro","credits":5,"follow_ups_this_week":{"remaining":1,"resets_at":-1}})", false},
      {R"({"plan":"pro","credits":5,"follow_ups_this_week":{"remaining":1,"resets_at":0}})", true},
      {R"({"plan":"pro","credits":5,"follow_ups_this_week":null,"email":null})", true},
      {R"({"plan":"pro","credits":5,"surprise":[1,2,{"x":1}]})", true},               // unknown keys ignored
      {R"({"plan":"pro","credits":5} {})", false},                                    // trailing text
      {R"( {"plan":"pro","credits":5}  )", true},
      {R"([null,"pro",5])", true},                                                    // array form
      {R"(["pro",5])", false},                                                        // email must be present
      {R"([null,"pro",5,false,2,{"remaining":1,"resets_at":9},7])", false},           // too many values
  };
  for (const auto& c : account) {
    SCOPED_TRACE(c.text);
    auto r = read_account_status(std::string_view(c.text));
    // error() is read only on the failure branch, since an accepted document has no error text to
    // show.
    EXPECT_EQ(r.has_value(), c.ok) << (r ? "" : r.error());
  }
}

// Every optional member of every document the service sends: given as null it
// reads exactly as when it is left out.
TEST(Documents, OptionalMembersGivenAsNullCountAsAbsent) {
  using Reader = std::function<std::optional<std::string>(std::string_view)>;
  // Joins a reader and its writer into one function from text to text. That hides the different
  // struct types, so all of them fit in one table, and two parses can be compared through what the
  // writer emits. A refused document gives nullopt. The copy capture keeps both callables alive
  // after via returns.
  auto via = [](auto read, auto write) -> Reader {
    return [=](std::string_view text) -> std::optional<std::string> {
      auto r = read(text);
      if (!r) return std::nullopt;
      return write(*r).dump();
    };
  };
  // The lambda fixes the argument type to string_view, so even a reader with several overloads can
  // be passed as a value.
  const Reader account = via([](std::string_view t) { return read_account_status(t); }, write_account_status);
  const Reader usage = via([](std::string_view t) { return read_usage_report(t); }, write_usage_report);
  const Reader devices = via([](std::string_view t) { return read_device_list(t); }, write_device_list);
  const Reader billing = via([](std::string_view t) { return read_billing_summary(t); }, write_billing_summary);
  const Reader turn = via([](std::string_view t) { return read_turn(t); }, write_turn);
  const Reader api_error = via(read_api_error_document, write_api_error);
  const Reader event = via(parse_stream_event, write_stream_event);

  struct Case {
    // Points at one of the Reader locals above, which therefore have to outlive the table.
    const Reader* read;
    const char* document;  // "@" marks where the member goes
    std::vector<const char*> members;
  };
  // Each marker follows an existing member, so the inserted text can begin with a comma. The
  // second usage entry puts it inside a row, which tests the optional members of the nested
  // struct.
  const Case cases[] = {
      {&account, R"({"plan":"p","credits":1@})",
       {"email", "unlimited", "follow_ups_per_capture", "follow_ups_this_week"}},
      {&usage, R"({"plan":"p"@})",
       {"analyses_24h", "analyses_24h_limit", "analyses_30d", "analyses_30d_limit", "credits_this_cycle",
        "credits_cycle_cap", "credits_remaining", "follow_ups_per_capture", "heading", "summary", "rows", "note",
        "unlimited"}},
      {&usage, R"({"plan":"p","rows":[{"label":"l","value":"v"@}]})", {"used", "limit"}},
      {&devices, R"({"devices":[{"id":1@}],"limit":2})", {"name", "added", "last_used", "current"}},
      {&billing, R"({"subscribed":true@})", {"plan", "status", "current_period_end"}},
      {&turn, R"({"answer":"a"@})", {"question", "signature"}},
      {&api_error, R"({"code":"internal","message":"m"@})", {"upgrade"}},
      {&event, R"({"type":"done","usage":{"input_tokens":1,"output_tokens":2},"credits_remaining":3@})",
       {"allowance", "thread_id", "signature", "follow_ups_per_capture", "follow_ups_this_week"}},
  };
  for (const auto& c : cases) {
    std::string absent = c.document;
    // Dropping only the marker leaves valid JSON: {"plan":"p"@} becomes {"plan":"p"}.
    absent.erase(absent.find('@'), 1);
    const auto expected = (*c.read)(absent);
    // Without this check a base document that was refused would give nullopt on both sides below,
    // and the comparison would pass without having compared anything.
    ASSERT_TRUE(expected) << absent;
    for (const char* member : c.members) {
      // Starts from a fresh copy for each member, so one null is tested at a time. For "email" the
      // marker turns into ,"email":null.
      std::string with_null = c.document;
      with_null.replace(with_null.find('@'), 1, std::string(",\"") + member + "\":null");
      EXPECT_EQ((*c.read)(with_null), expected) << with_null;
    }
  }
}

TEST(Documents, AccountStatusFieldsAndArrayForm) {
  auto full = read_account_status(std::string_view(
      R"({"follow_ups_this_week":{"resets_at":18446744073709551615,"remaining":2},"email":"a@b.c","plan":"pro",
          "credits":7,"unlimited":true,"follow_ups_per_capture":3})"));
  ASSERT_TRUE(full) << full.error();
  // The input lists its keys in another order than the struct, so they must be matched by name.
  // 18446744073709551615 is the largest 64-bit unsigned value and would not survive a trip through
  // a signed integer or a double.
  EXPECT_EQ(*full, (AccountStatus{"a@b.c", "pro", 7, true, 3, WeeklyFollowUps{2, 18446744073709551615ull}}));

  auto arr = read_account_status(std::string_view(R"(["x@y.z","free",0])"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->email, "x@y.z");
  // The array ends after credits, so unlimited falls back to its default.
  EXPECT_FALSE(arr->unlimited);
}

TEST(Documents, DevicesAndBilling) {
  // Mixes both forms in one list: an object with a negative id, then an array filling id, name,
  // added and last_used by position. The array leaves out current, which becomes false.
  auto list = read_device_list(std::string_view(
      R"({"devices":[{"id":-5,"name":null,"current":true},[9,"Desk",null,"2026-01-01"]],"limit":3})"));
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->devices.size(), 2u);
  EXPECT_EQ(list->devices[0], (DeviceRecord{-5, std::nullopt, std::nullopt, std::nullopt, true}));
  EXPECT_EQ(list->devices[1], (DeviceRecord{9, "Desk", std::nullopt, "2026-01-01", false}));

  EXPECT_FALSE(read_device_list(std::string_view(R"({"devices":[{"id":1.0}],"limit":3})")));
  EXPECT_FALSE(read_device_list(std::string_view(R"({"devices":[]})")));
  // An object holding just an id is accepted, but this array is refused: leaving out a key and
  // ending an array early follow different rules.
  EXPECT_FALSE(read_device_list(std::string_view(R"({"devices":[[9,"Desk"]],"limit":3})")));

  auto billing = read_billing_summary(std::string_view(R"({"subscribed":false})"));
  ASSERT_TRUE(billing);
  // Equality with a default BillingSummary means that subscribed is false by default, yet the key
  // itself is still required, as the last check shows.
  EXPECT_EQ(*billing, BillingSummary{});
  EXPECT_TRUE(read_billing_summary(std::string_view(R"([true,"pro"])")));
  EXPECT_FALSE(read_billing_summary(std::string_view(R"({"plan":"pro"})")));
}

TEST(Documents, ShortArrayNamesTheStructAndItsLength) {
  auto r = read_usage_report(std::string_view("[]"));
  ASSERT_FALSE(r);
  // The 14 counts every member of the struct, so adding or removing one changes this text.
  EXPECT_NE(r.error().find("struct UsageReport with 14 elements"), std::string::npos) << r.error();
  auto wrong = read_usage_report(std::string_view("7"));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("struct UsageReport"), std::string::npos) << wrong.error();
}

TEST(Documents, TurnReadsAndWritesWithoutAbsentKeys) {
  auto t = read_turn(std::string_view(R"({"answer":"A"})"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->question, std::nullopt);
  // Absent members are left out here, whereas the usage report and device list write them as null.
  EXPECT_EQ(write_turn(*t).dump(), R"({"answer":"A"})");
  EXPECT_EQ(write_turn(Turn{"Q", "A", "S"}).dump(), R"({"question":"Q","answer":"A","signature":"S"})");
  // An array starts with the question, so one without it lacks the answer.
  EXPECT_FALSE(read_turn(std::string_view(R"(["A"])")));
  // The null holds the place of the question, which moves "A" into the answer.
  EXPECT_TRUE(read_turn(std::string_view(R"([null,"A"])")));
}

TEST(Documents, WrittenFormsKeepFieldOrderAndNulls) {
  UsageReport r{.plan = "free", .rows = {UsageRow{"Captures", "3 of 10", 3, std::nullopt}}};
  // Comparing the dumped text also pins the key order. Sorted keys would put analyses_24h ahead of
  // plan and fail.
  EXPECT_EQ(write_usage_report(r).dump(),
            R"({"plan":"free","analyses_24h":0,"analyses_24h_limit":null,"analyses_30d":0,"analyses_30d_limit":null,)"
            R"("credits_this_cycle":0,"credits_cycle_cap":null,"credits_remaining":0,"follow_ups_per_capture":0,)"
            R"("heading":"","summary":"","rows":[{"label":"Captures","value":"3 of 10","used":3,"limit":null}],)"
            R"("note":"","unlimited":false})");
  DeviceList d{{DeviceRecord{1, "Box", std::nullopt, std::nullopt, true}}, 2};
  EXPECT_EQ(write_device_list(d).dump(),
            R"({"devices":[{"id":1,"name":"Box","added":null,"last_used":null,"current":true}],"limit":2})");
  // What is written reads back to the same document.
  EXPECT_EQ(read_usage_report(std::string_view(write_usage_report(r).dump())), r);
  EXPECT_EQ(read_device_list(std::string_view(write_device_list(d).dump())), d);
}
