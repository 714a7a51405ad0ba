/*
 * Checks how the command table reads arguments, finds a command by name, runs it and answers its
 * caller. Answers builds requests whose resolver records each answer and the thread it came from.
 * MainThread commands have answered when invoke returns; Task commands go through the spawn
 * function given to the table, here a pool of two threads, so their answers are read only after
 * wait_idle. CommandArgs is also tested alone, against exact error texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/core/command_table.hpp"
#include "borvix/common/thread_pool.hpp"
#include "borvix/shell/fake_shell.hpp"

using namespace borvix;
using namespace borvix::app;
using nlohmann::json;

namespace {

// Collects every answer a call gets, from any thread.
struct Answers {
  // Guards both vectors, since resolvers run on pool threads as well. The vectors grow together,
  // so index i in each belongs to the same answer.
  std::mutex mutex;
  std::vector<shell::InvokeAnswer> got;
  std::vector<std::thread::id> threads;

  // The resolver keeps a pointer to this object, so an Answers must outlive the calls made with
  // its requests.
  shell::InvokeRequest request(std::string command, json args = json::object(), std::string label = "settings") {
    return shell::InvokeRequest{std::move(command), std::move(args), std::move(label),
                                shell::Resolver("cmd", [this](shell::InvokeAnswer a) {
                                  std::lock_guard lock(mutex);
                                  got.push_back(std::move(a));
                                  threads.push_back(std::this_thread::get_id());
                                })};
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return got.size();
  }
};

TEST(CommandArgsTest, ReadersTable) {
  enum Reader { Flag, Text, OptText, Byte, I32, I64, Num };
  struct Case {
    Reader reader;
    json args;
    json want;                // the value read, when it succeeds
    std::string error;        // the whole argument error, when it fails
  };
  // Errors name the key and the command first. The text for a missing key then repeats both
  // without quotes.
  const std::string pre = "invalid args `k` for command `cmd`: ";
  const std::string missing = pre + "command cmd missing required key k";
  // A whole number outside the range is an "invalid value" (300 for a byte), while a fraction or a
  // string is an "invalid type" (12.5, "7"). Null is a type error and an absent key is "missing",
  // except for optional text, which reads both as nothing. The number reader takes whole numbers
  // too: -3 is read as -3.0.
  const Case cases[] = {
      {Flag, {{"k", true}}, true, ""},
      {Flag, {{"k", false}}, false, ""},
      {Flag, {{"k", nullptr}}, nullptr, pre + "invalid type: null, expected a boolean"},
      {Flag, {{"k", "on"}}, nullptr, pre + "invalid type: string \"on\", expected a boolean"},
      {Flag, {{"k", 1}}, nullptr, pre + "invalid type: integer `1`, expected a boolean"},
      {Flag, json::object(), nullptr, missing},
      {Flag, json::array({true}), nullptr, missing},  // arguments that are not an object
      {Text, {{"k", "héllo"}}, "héllo", ""},
      {Text, {{"k", ""}}, "", ""},
      {Text, {{"k", nullptr}}, nullptr, pre + "invalid type: null, expected a string"},
      {Text, {{"k", json::array()}}, nullptr, pre + "invalid type: a sequence, expected a string"},
      {Text, {{"other", "x"}}, nullptr, missing},
      {OptText, {{"k", "monthly"}}, "monthly", ""},
      {OptText, {{"k", nullptr}}, nullptr, ""},
      {OptText, json::object(), nullptr, ""},
      {OptText, {{"k", 5}}, nullptr, pre + "invalid type: integer `5`, expected a string or null"},
      {Byte, {{"k", 0}}, 0, ""},
      {Byte, {{"k", 255}}, 255, ""},
      {Byte, {{"k", 300}}, nullptr, pre + "invalid value: integer `300`, expected an integer from 0 to 255"},
      {Byte, {{"k", -5}}, nullptr, pre + "invalid value: integer `-5`, expected an integer from 0 to 255"},
      {Byte, {{"k", 12.5}}, nullptr, pre + "invalid type: floating point `12.5`, expected an integer from 0 to 255"},
      {Byte, {{"k", "7"}}, nullptr, pre + "invalid type: string \"7\", expected an integer from 0 to 255"},
      {I32, {{"k", -2147483648LL}}, -2147483648LL, ""},
      {I32, {{"k", 2147483647}}, 2147483647, ""},
      {I32, {{"k", 2147483648LL}}, nullptr, pre + "invalid value: integer `2147483648`, expected a 32-bit signed integer"},
      {I64, {{"k", 9223372036854775807LL}}, 9223372036854775807LL, ""},
      {I64, {{"k", 9223372036854775808ULL}}, nullptr,
       pre + "invalid value: integer `9223372036854775808`, expected a 64-bit signed integer"},
      {I64, {{"k", "12"}}, nullptr, pre + "invalid type: string \"12\", expected a 64-bit signed integer"},
      {I64, {{"k", 3.5}}, nullptr, pre + "invalid type: floating point `3.5`, expected a 64-bit signed integer"},
      {Num, {{"k", 0.5}}, 0.5, ""},
      {Num, {{"k", -3}}, -3.0, ""},
      {Num, {{"k", true}}, nullptr, pre + "invalid type: boolean `true`, expected a number"},
      {Num, {{"k", json::object()}}, nullptr, pre + "invalid type: a map, expected a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump() + " reader " + std::to_string(c.reader));
    CommandArgs args("cmd", c.args);
    TextResult<json> got;
    // The readers return different types; this turns each result into a TextResult<json>, so that
    // one comparison below serves all of them.
    auto lift = [](auto r) -> TextResult<json> {
      if (!r) return fail(r.error());
      // An optional string needs a branch of its own: its value becomes a JSON string and an empty
      // optional becomes null. With `if constexpr` the other branch is not compiled for this type.
      if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::optional<std::string>>) {
        return *r ? json(**r) : json(nullptr);
      } else {
        return json(*r);
      }
    };
    switch (c.reader) {
      case Flag: got = lift(args.flag("k")); break;
      case Text: got = lift(args.text("k")); break;
      case OptText: got = lift(args.optional_text("k")); break;
      case Byte: got = lift(args.byte("k")); break;
      case I32: got = lift(args.int32("k")); break;
      case I64: got = lift(args.int64("k")); break;
      case Num: got = lift(args.number("k")); break;
    }
    // Success is marked by the empty error and not by `want`, because null is also a valid result:
    // optional text without a value reads as null.
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value()) << got->dump();
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

class CommandTableTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so `answers` and `shell` go before the pool. A test
  // that starts tasks must call wait_idle before it ends, or a late task would touch destroyed
  // objects.
  ThreadPool pool{2, "test-rt"};
  // The returned bool tells the table whether the task was accepted;
  // TaskThatCannotStartIsStillAnswered covers false.
  CommandTable table{[this](std::function<void()> t) { return pool.spawn_blocking(std::move(t)); }};
  shell::FakeShell shell;
  Answers answers;
};

TEST_F(CommandTableTest, NamesMatchWholeAndCaseSensitively) {
  std::atomic<int> ran{0};
  table.add("dismiss", CommandMode::MainThread, [&](CommandCall&) -> shell::InvokeAnswer {
    ++ran;
    return nullptr;
  });
  for (const char* name : {"Dismiss", "dismiss ", " dismiss", "dismis", "dismissx", ""}) {
    Answers refused;
    auto req = refused.request(name);
    // Returning false means that no such command exists, and the handler has not run.
    EXPECT_FALSE(table.invoke(shell, req)) << name;
    // Untouched: the bridge still owns the unanswered call.
    EXPECT_FALSE(req.resolver.answered()) << name;
  }
  EXPECT_EQ(ran.load(), 0);
  auto req = answers.request("dismiss", {{"anything", {1, 2}}});  // keys nobody reads are ignored
  EXPECT_TRUE(table.invoke(shell, req));
  EXPECT_EQ(ran.load(), 1);
  ASSERT_EQ(answers.count(), 1u);
  // A handler that returns nullptr gives a successful answer holding JSON null, not an error.
  EXPECT_EQ(*answers.got[0], json(nullptr));
}

TEST_F(CommandTableTest, MainThreadCommandAnswersInsideTheCallWithItsArguments) {
  table.add("set_ui_scale", CommandMode::MainThread, [&](CommandCall& call) -> shell::InvokeAnswer {
    // 230 fits in a byte, so it is read and then lowered to 200 by the handler. 300 does not fit,
    // so the reader fails before the limit applies, and the handler passes that error on.
    auto p = call.args.byte("percent");
    if (!p) return fail(p.error());
    return std::min<int>(*p, 200);
  });
  auto ok = answers.request("set_ui_scale", {{"percent", 230}});
  table.invoke(shell, ok);
  auto bad = answers.request("set_ui_scale", {{"percent", 300}});
  table.invoke(shell, bad);
  ASSERT_EQ(answers.count(), 2u);  // both answered before invoke returned
  EXPECT_EQ(*answers.got[0], json(200));
  EXPECT_EQ(answers.got[1].error(),
            "invalid args `percent` for command `set_ui_scale`: invalid value: integer `300`, expected an integer "
            "from 0 to 255");
  EXPECT_EQ(answers.threads[0], std::this_thread::get_id());
}

TEST_F(CommandTableTest, CallingWindowIsTheCallersLabel) {
  shell.add_window("settings");
  shell.add_window("panel");
  std::string seen;
  table.add("hide_window", CommandMode::MainThread, [&](CommandCall& call) -> shell::InvokeAnswer {
    // window() can be null, hence the check. Both windows exist and request() defaults to
    // "settings", so seeing "panel" proves that the label of the call decides.
    if (auto* w = call.window()) seen = w->label();
    return nullptr;
  });
  auto req = answers.request("hide_window", json::object(), "panel");
  table.invoke(shell, req);
  EXPECT_EQ(seen, "panel");
}

TEST_F(CommandTableTest, TasksAnswerOnceFromTheRuntimeIncludingFailures) {
  table.add("archive_picture", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    auto id = call.args.text("id");
    if (!id) return fail(id.error());
    if (*id != "1234567890123456-abcd") return fail("that capture is no longer here");
    return "data:image/png;base64,AA==";
  });
  table.add("boom", CommandMode::Task, [](CommandCall&) -> shell::InvokeAnswer {
    // An exception from a task does not leave its caller waiting: its text is returned as an error
    // after "the command failed: ".
    throw std::runtime_error("out of range");
  });
  auto good = answers.request("archive_picture", {{"id", "1234567890123456-abcd"}});
  auto gone = answers.request("archive_picture", {{"id", "nope"}});
  auto noarg = answers.request("archive_picture");
  auto boom = answers.request("boom");
  for (auto* r : {&good, &gone, &noarg, &boom}) EXPECT_TRUE(table.invoke(shell, *r));
  // Needed before the answers are counted, and it also makes the unlocked reads of `got` and
  // `threads` below sound.
  pool.wait_idle();
  ASSERT_EQ(answers.count(), 4u);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(answers.threads[i], std::this_thread::get_id());
    texts.push_back(answers.got[i] ? answers.got[i]->dump() : "error: " + answers.got[i].error());
  }
  // With two pool threads the answers come in no fixed order. After sorting, the JSON string
  // stands first because a quotation mark sorts before the "e" of "error".
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "\"data:image/png;base64,AA==\"",
                       "error: invalid args `id` for command `archive_picture`: command archive_picture missing "
                       "required key id",
                       "error: that capture is no longer here",
                       "error: the command failed: out of range",
                   }));
}

TEST_F(CommandTableTest, TaskThatCannotStartIsStillAnswered) {
  // This spawn function refuses whatever it is given.
  CommandTable closed([](std::function<void()>) { return false; });
  closed.add("check_for_update", CommandMode::Task, [](CommandCall&) -> shell::InvokeAnswer { return nullptr; });
  auto req = answers.request("check_for_update");
  // True although the task never ran: the name was found and the call has been dealt with, here by
  // an error answer on the spot.
  EXPECT_TRUE(closed.invoke(shell, req));
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_FALSE(answers.got[0].has_value());
}

TEST_F(CommandTableTest, SecondRegistrationOfANameIsRefused) {
  EXPECT_TRUE(table.add("a", CommandMode::MainThread, [](CommandCall&) -> shell::InvokeAnswer { return 1; }));
  // The refused call leaves the first handler in place, so the answer below is 1 and the table
  // still holds one command.
  EXPECT_FALSE(table.add("a", CommandMode::MainThread, [](CommandCall&) -> shell::InvokeAnswer { return 2; }));
  auto req = answers.request("a");
  table.invoke(shell, req);
  EXPECT_EQ(*answers.got.at(0), json(1));
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
