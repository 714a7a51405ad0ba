// Every frame of a translucent window replaces the last one: after its layout
// moves, the window's pixels on the X server match the same page drawn afresh.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "frame_check.hpp"
#include "harness.hpp"

namespace borvix::shell::test {
namespace {

using namespace std::chrono_literals;

TEST(ShellFrames, ATranslucentWindowWhoseLayoutMovesShowsOnlyItsNewestFrame) {
  Harness h;
  auto ground = window("ground", "ground.html");
  ground.size = {460, 420};
  ground.transparent = true;
  ground.decorations = false;
  auto b = h.builder();
  b.windows({ground});

  constexpr int kMoves = 3;
  std::optional<FrameDiff> first;
  std::vector<std::optional<FrameDiff>> after_moves;
  after_moves.reserve(kMoves + 1);  // the comparisons write into their slot later
  // Once the window matches its page (or the limit passes), records the
  // comparison and asks for the next move, or ends after the last.
  auto check = [&](AppHandle& app, std::optional<FrameDiff>& into) {
    auto shown = find_shown_view("ground.html");
    if (!shown) return app.request_exit(1);
    await_match_with_fresh(*shown, 10s, [&app, &into, &after_moves](std::optional<FrameDiff> d) {
      into = d;
      if (!d || !d->matches() || after_moves.size() == std::size_t(kMoves)) return app.request_exit(0);
      (void)app.emit_to("ground", "test://move", nullptr);
    });
  };
  h.on_report = [&](AppHandle& app, const Report& r) {
    if (r.command == "ground_ready") {
      app.get_window("ground")->show();
      check(app, first);
    }
    if (r.command == "moved") check(app, after_moves.emplace_back());
  };
  EXPECT_EQ(h.run(b, 60s), 0);
  ASSERT_FALSE(h.timed_out);
  ASSERT_TRUE(first.has_value()) << "the window's pixels or the snapshot could not be read";
  EXPECT_TRUE(first->matches()) << "first frame: " << first->differing << " pixels off by up to " << first->largest;
  for (std::size_t i = 0; i < after_moves.size(); ++i) {
    ASSERT_TRUE(after_moves[i].has_value()) << "move " << i + 1;
    EXPECT_TRUE(after_moves[i]->matches())
        << "after move " << i + 1 << ": " << after_moves[i]->differing << " pixels off by up to "
        << after_moves[i]->largest << " (stale copies of earlier frames)";
  }
  EXPECT_EQ(after_moves.size(), std::size_t(kMoves)) << "the moves stopped at the first window unlike its page";
}

}  // namespace
}  // namespace borvix::shell::test
