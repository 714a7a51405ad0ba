// What a user meets when things go wrong, in one running program: refusals
// from the service (401, 402 with the upgrade offer), a stream cut off and a
// stream that stalls, an entirely black region, and the service gone. Each
// ends with the system's message in the panel, what had arrived kept, and
// the program still answering the next capture.
#include <gtest/gtest.h>

#include "app_session.hpp"

namespace borvix::e2e {
namespace {

constexpr const char* kUnreachable = "Borvix could not reach the server. Check your connection.";

class Failures : public ::testing::Test {
 protected:
  void SetUp() override {
    auto known = s.start_with_known_window();
    ASSERT_TRUE(known.has_value()) << s.log();
    window = *known;
  }

  Geometry on_screen(const Geometry& inside) const {
    return {window.x + inside.x, window.y + inside.y, inside.width, inside.height};
  }

  // A capture of the text box with this question; the panel once the ask has
  // ended (the probe waits for this question's turn, not the last one's).
  nlohmann::json ask(const std::string& question, std::chrono::milliseconds limit = 30s) {
    if (!s.open_overlay()) return nullptr;
    s.drag_and_send(on_screen(AppSession::text_box()), question);
    nlohmann::json state;
    eventually([&] {
      state = s.panel();
      return AppSession::settled(state, 1) && state["turns"][0]["question"] == question;
    }, limit, 100ms);
    return state;
  }

  AppSession s;
  Geometry window;
};

TEST_F(Failures, EachEndsWithTheMessageInThePanelAndTheProgramCarriesOn) {
  struct Refusal {
    int status;
    const char* body;
    const char* message;
    bool upgrade;
  };
  const Refusal refusals[] = {
      {401, R"({"code":"unauthenticated","message":"Sign in to use Borvix.","upgrade":false})",
       "Sign in to use Borvix.", false},
      {402, R"({"code":"out_of_credits","message":"You're out of credits.","upgrade":true})",
       "You're out of credits.", true},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.status);
    ASSERT_TRUE(s.script_response("/v1/explain", r.status, r.body));
    auto state = ask("refused " + std::to_string(r.status));
    ASSERT_TRUE(state.is_object()) << s.log();
    EXPECT_EQ(state["error"], r.message) << state.dump();
    EXPECT_EQ(state["upgrade"].get<bool>(), r.upgrade) << state.dump();
    EXPECT_EQ(state["footer"], "Nothing was charged.");
    s.screenshot("refused-" + std::to_string(r.status) + ".png");
  }

  // Cut off after two pieces: what arrived stays on screen under the message.
  auto cut = ask("scenario:cutoff");
  ASSERT_TRUE(cut.is_object()) << s.log();
  EXPECT_EQ(cut["error"], "the answer was cut off mid-sentence") << cut.dump();
  EXPECT_FALSE(cut["turns"][0]["answer"].get<std::string>().empty()) << cut.dump();
  s.screenshot("cut-off.png");

  // A stream that stops sending: the reader gives up after its 30 s stall limit.
  auto stalled = ask("scenario:stall", 60s);
  ASSERT_TRUE(stalled.is_object()) << s.log();
  EXPECT_EQ(stalled["error"], kUnreachable) << stalled.dump();
  EXPECT_FALSE(stalled["turns"][0]["answer"].get<std::string>().empty()) << stalled.dump();

  // An entirely black region is refused before anything is sent.
  ASSERT_TRUE(s.open_overlay());
  // Well inside the block, so no pixel of the ground around it comes along.
  const Geometry block = AppSession::black_block();
  s.drag_and_send(on_screen({block.x + 20, block.y + 20, block.width - 40, block.height - 40}),
                  "what is this dark square");
  nlohmann::json black;
  EXPECT_TRUE(eventually([&] {
    black = s.panel();
    return black.is_object() && black["error"].get<std::string>().find("came back black") != std::string::npos;
  }, 20s)) << black.dump() << s.log();
  EXPECT_NE(black["error"].get<std::string>().find("The region you just captured came back black."), std::string::npos);
  EXPECT_TRUE(black["turns"].empty()) << black.dump();
  s.screenshot("black-region.png");

  // The service gone.
  s.stop_service();
  auto gone = ask("anyone there?");
  ASSERT_TRUE(gone.is_object()) << s.log();
  EXPECT_EQ(gone["error"], kUnreachable) << gone.dump();
  s.screenshot("unreachable.png");

  // Back again: the same program answers the next capture.
  ASSERT_TRUE(s.start_service());
  auto again = ask("and now?");
  ASSERT_TRUE(again.is_object()) << s.log();
  EXPECT_EQ(again["error"], "") << again.dump();
  EXPECT_GE(again["turns"][0]["headings"].get<int>(), 1) << again.dump();
  EXPECT_TRUE(s.app_running());

  // Nothing lost: the answers that had partly arrived were archived when the
  // next capture replaced them.
  bool cut_kept = false, stall_kept = false;
  for (const auto& thread : s.archived_threads()) {
    for (const auto& turn : thread["turns"]) {
      if (turn.value("question", "") == "scenario:cutoff" && !turn["answer"].get<std::string>().empty()) cut_kept = true;
      if (turn.value("question", "") == "scenario:stall" && !turn["answer"].get<std::string>().empty()) stall_kept = true;
    }
  }
  EXPECT_TRUE(cut_kept) << s.log();
  EXPECT_TRUE(stall_kept);
}

}  // namespace
}  // namespace borvix::e2e
