#include <atomic>
#include <thread>

#include "app/ask/conversation.hpp"
#include "app/core/exit_path.hpp"
#include "app/core/pending_archives.hpp"
#include "app/core/proxy_guard.hpp"
#include "core_test_support.hpp"

using namespace borvix;
using namespace borvix::app;
using namespace std::chrono_literals;
using borvix::app::testing::CoreTest;

namespace {

// Each reading of the clock moves it on by `step`, so a test sees how often
// the wait looked at the time without sleeping through the limit.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::time_point{} + step_ * readings_.fetch_add(1);
  }
  std::chrono::system_clock::time_point wall() const override { return {}; }
  int readings() const { return readings_.load(); }

 private:
  std::chrono::milliseconds step_;
  mutable std::atomic<int> readings_{0};
};

TEST(ExitWaitTest, NothingPendingDoesNotWait) {
  PendingArchiveWrites writes;
  SteppingClock clock(1000ms);
  EXPECT_TRUE(writes.wait_until_idle(5000ms, clock));
  EXPECT_LE(clock.readings(), 1);
}

TEST(ExitWaitTest, ReturnsOnceTheLastWriteEnds) {
  PendingArchiveWrites writes;
  writes.begin();
  writes.begin();
  std::thread writer([&] {
    writes.end();
    writes.end();
    writes.end();  // never below zero
  });
  EXPECT_TRUE(writes.wait_until_idle(60000ms));
  writer.join();
  EXPECT_EQ(writes.count(), 0u);
}

TEST(ExitWaitTest, EarlyWakesNeverStretchTheLimit) {
  PendingArchiveWrites writes;
  writes.begin();  // this one never finishes
  std::atomic<bool> stop{false};
  // Other writes start and end all the time, each waking the waiter early.
  std::thread churn([&] {
    while (!stop) {
      writes.begin();
      writes.end();
      std::this_thread::sleep_for(100us);
    }
  });
  SteppingClock clock(1000ms);  // one simulated second per look at the clock
  EXPECT_FALSE(writes.wait_until_idle(5000ms, clock));
  stop = true;
  churn.join();
  // Start, then one look per wake until more than 5 s have gone: 0, 1, ... 6 s.
  EXPECT_LE(clock.readings(), 8);
  EXPECT_EQ(writes.count(), 1u);
}

TEST(ExitWaitTest, AWriteStillPendingIsAbandonedAtTheLimit) {
  PendingArchiveWrites writes;
  writes.begin();
  EXPECT_FALSE(writes.wait_until_idle(20ms));
}

class ExitPathTest : public CoreTest {};

TEST_F(ExitPathTest, OnlyTheExitEventRunsTheExitWorkAndStopsTheProxyOnce) {
  auto guard = std::make_shared<ProxyGuard>();
  int stops = 0;
  guard->stop = [&] { ++stops; };
  shell.manage(guard);
  await_pending_archives(shell, {shell::RunEvent::Kind::Ready});
  await_pending_archives(shell, {shell::RunEvent::Kind::ExitRequested, 0});
  EXPECT_EQ(stops, 0);
  await_pending_archives(shell, {shell::RunEvent::Kind::Exit, 0});
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(guard->stop);  // the record stays in the guard
}

TEST_F(ExitPathTest, TheProxyStopsOnlyAfterBackgroundWritesHadTheirChance) {
  auto& pending = pending_archive_writes();
  pending.begin();
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    pending.end();
  });
  auto guard = std::make_shared<ProxyGuard>();
  std::optional<std::uint64_t> pending_at_stop;
  guard->stop = [&] { pending_at_stop = pending.count(); };
  shell.manage(guard);
  run_exit_work(shell, 60000ms);
  writer.join();
  EXPECT_EQ(pending_at_stop, std::optional<std::uint64_t>(0));
}

TEST_F(ExitPathTest, ExitTakesTheOpenConversationWithOrWithoutAProxy) {
  for (bool with_guard : {false, true}) {
    if (with_guard) shell.manage(std::make_shared<ProxyGuard>());  // a guard holding no proxy
    (void)open_live_conversation_at(AskInput{}, std::string("what is this?"), 1);
    run_exit_work(shell, 10ms);
    EXPECT_FALSE(copy_live_conversation().has_value());
  }
}

}  // namespace
