#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "borvix/common/channel.hpp"
#include "borvix/common/oneshot.hpp"
#include "borvix/common/thread_pool.hpp"

using namespace borvix;
using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndClosesWithLastSender) {
  auto [tx, rx] = make_channel<int>();
  auto tx2 = tx;
  std::thread producer([tx = std::move(tx)] {
    for (int i = 0; i < 1000; ++i) tx.send(i);
  });
  producer.join();
  tx2.send(1000);
  for (int i = 0; i <= 1000; ++i) EXPECT_EQ(rx.recv(), i);
  EXPECT_EQ(rx.recv_for(1ms), std::nullopt);
  EXPECT_FALSE(rx.closed());  // tx2 still alive
  tx2.reset();
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_TRUE(rx.closed());
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = make_channel<std::string>();
  { auto dropped = std::move(rx); }
  EXPECT_FALSE(tx.send("x"));
}

TEST(OneShot, ValueTimeoutAndDrop) {
  {
    auto [tx, rx] = make_oneshot<int>();
    std::thread t([tx = std::move(tx)]() mutable { tx.send(7); });
    EXPECT_EQ(rx.recv(), 7);
    t.join();
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    auto [status, v] = rx.recv_for(5ms);
    EXPECT_EQ(status, OneShotStatus::TimedOut);
    { auto gone = std::move(tx); }
    auto [status2, v2] = rx.recv_for(1s);
    EXPECT_EQ(status2, OneShotStatus::Dropped);
    EXPECT_FALSE(v2);
  }
}

TEST(ThreadPool, RunsTasksBlockingWorkAndTimersInOrder) {
  ThreadPool pool(2, "test-pool");
  std::atomic<int> count{0};
  for (int i = 0; i < 100; ++i) pool.spawn([&] { ++count; });
  // Blocking tasks do not occupy workers: 4 tasks each wait for a latch that
  // only an ordinary task releases.
  std::atomic<bool> release{false};
  std::atomic<int> blocked_done{0};
  for (int i = 0; i < 4; ++i)
    pool.spawn_blocking([&] {
      while (!release.load()) std::this_thread::yield();
      ++blocked_done;
    });
  pool.spawn([&] { release = true; });
  auto [tx, rx] = make_channel<int>();
  pool.after(30ms, [tx] { tx.send(2); });
  pool.after(1ms, [tx] { tx.send(1); });
  auto cancelled = pool.after(5ms, [tx] { tx.send(99); });
  EXPECT_TRUE(pool.cancel(cancelled));
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  pool.wait_idle();
  EXPECT_EQ(count.load(), 100);
  EXPECT_EQ(blocked_done.load(), 4);
}

TEST(ThreadPool, BlockingBurstNeverQueuesBehindABusyThread) {
  ThreadPool pool(1, "test-burst");
  // One blocking thread, now idle: the burst below starts while it has not
  // yet claimed anything.
  pool.spawn_blocking([] {});
  pool.wait_idle();

  auto [gate_tx, gate_rx] = make_oneshot<bool>();
  auto [ran_tx, ran_rx] = make_oneshot<bool>();
  auto gate = std::make_shared<OneShotReceiver<bool>>(std::move(gate_rx));
  auto ran = std::make_shared<OneShotSender<bool>>(std::move(ran_tx));
  pool.spawn_blocking([gate] { (void)gate->recv(); });
  pool.spawn_blocking([ran] { ran->send(true); });
  // The second task runs while the first is still blocked on its gate.
  auto [status, value] = ran_rx.recv_for(20s);
  gate_tx.send(true);
  EXPECT_EQ(status, OneShotStatus::Ready);
  pool.wait_idle();
}

namespace {

std::size_t threads_in_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Threads of this process that gave themselves `name`. Unlike a count of all
// threads, not thrown off by an earlier test's thread that is still ending.
std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) ++n;
  }
  return n;
}

// The process's address space in KiB, as the kernel counts it.
std::size_t address_space_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7));
  return 0;
}

}  // namespace

TEST(ThreadPool, BlockingThreadsThatEndIdleLeaveNothingBehind) {
  ThreadPool pool(1, "test-linger", 1ms);
  const std::size_t alone = threads_in_process();
  // One blocking task, then its thread lingers and ends.
  auto one_round = [&] {
    pool.spawn_blocking([] {});
    pool.wait_idle();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (threads_in_process() > alone && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(threads_in_process(), alone) << "the idle blocking thread did not end";
  };
  one_round();
  const std::size_t before = address_space_kib();
  for (int i = 0; i < 40; ++i) one_round();
  // An ended thread left unjoined keeps its whole stack mapped (8 MiB each).
  EXPECT_LT(address_space_kib() - before, std::size_t{64} << 10);
}

namespace {

// A count that a test can wait on.
class Tally {
 public:
  void add() {
    {
      std::lock_guard lock(mutex_);
      ++n_;
    }
    cv_.notify_all();
  }
  // True once the count reaches `n`; false after `limit` without.
  bool reaches(int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return n_ >= n; });
  }
  int value() {
    std::lock_guard lock(mutex_);
    return n_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int n_ = 0;
};

}  // namespace

TEST(ThreadPool, AFloodOfStalledBlockingTasksWaitsForFreeThreadsWhileAnAskStartsAtOnce) {
  constexpr int kLimit = 4;
  constexpr int kFlood = 40;
  ThreadPool pool(1, "test-flood", 10s, kLimit);
  const std::string blocking_thread = "test-flood-b";  // the pool names them so
  std::counting_semaphore<kFlood> permits(0);          // a stalled request ends only when let go
  Tally started;
  Tally finished;
  for (int i = 0; i < kFlood; ++i)
    ASSERT_TRUE(pool.spawn_blocking([&] {
      started.add();
      permits.acquire();
      finished.add();
    }));
  ASSERT_TRUE(started.reaches(kLimit, 20s));
  EXPECT_EQ(threads_named(blocking_thread), std::size_t{kLimit}) << "a thread was started past the limit";
  EXPECT_EQ(started.value(), kLimit);

  // An ask while every slot is taken starts on a thread of its own.
  auto [ran_tx, ran_rx] = make_oneshot<bool>();
  auto ran = std::make_shared<OneShotSender<bool>>(std::move(ran_tx));
  ASSERT_TRUE(pool.spawn_blocking_at_once([ran] { ran->send(true); }));
  EXPECT_EQ(ran_rx.recv_for(20s).first, OneShotStatus::Ready);
  EXPECT_EQ(started.value(), kLimit) << "the ask's thread took a queued task past the limit";

  // One stalled task ends: one queued task takes its slot.
  permits.release();
  ASSERT_TRUE(finished.reaches(1, 20s));
  ASSERT_TRUE(started.reaches(kLimit + 1, 20s));
  EXPECT_LE(threads_named(blocking_thread), std::size_t{kLimit} + 1);

  // The rest drain through the same threads.
  permits.release(kFlood - 1);
  pool.wait_idle();
  EXPECT_EQ(started.value(), kFlood);
  EXPECT_EQ(finished.value(), kFlood);
  EXPECT_LE(threads_named(blocking_thread), std::size_t{kLimit} + 1);
}
