#pragma once
// The async runtime: a fixed set of workers for short tasks, extra threads for
// blocking work (requests, streams, file writes) so they never starve the
// workers, and a timer thread for delayed tasks. Ordinary blocking tasks run
// on at most `blocking_limit` threads at once and queue beyond that, so a
// flood of commands or stalled requests cannot start threads without end;
// work a user is waiting on (an ask) starts at once, past that limit.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace borvix {

class ThreadPool {
 public:
  using Task = std::function<void()>;

  // Far above what the pages' commands and the service requests need at once.
  static constexpr std::size_t kBlockingLimit = 32;

  // Idle blocking threads end after `blocking_linger` without work.
  explicit ThreadPool(std::size_t workers = 4, std::string name = "borvix-rt",
                      std::chrono::milliseconds blocking_linger = std::chrono::seconds(10),
                      std::size_t blocking_limit = kBlockingLimit);
  ~ThreadPool();  // finishes queued tasks, joins every thread
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `task` on a worker. False once shutdown has begun.
  bool spawn(Task task);
  // Runs `task` on a thread of its own (kept for reuse), for work that blocks.
  // Once `blocking_limit` such tasks are running it waits for one to end.
  bool spawn_blocking(Task task);
  // The same, but never queued behind the limit: for the few tasks a user
  // waits on, whose number the user's own pace bounds.
  bool spawn_blocking_at_once(Task task);

  // Runs `task` on a worker after `delay`. The returned id cancels it.
  using TimerId = std::uint64_t;
  TimerId after(std::chrono::steady_clock::duration delay, Task task);
  // True when the timer had not fired yet.
  bool cancel(TimerId id);

  // Blocks until every queued and running task (workers and blocking) is done.
  void wait_idle();

 private:
  void worker_loop();
  void blocking_loop();
  void timer_loop();

  // Queues a blocking task and wakes or starts a thread for it.
  bool push_blocking(Task task, bool at_once);
  // How many queued blocking tasks may start now; under mutex_.
  std::size_t startable_blocking() const;
  // Nothing queued or running; under mutex_.
  bool is_idle() const;
  // Takes the blocking threads that ended idle out of the list; under mutex_.
  std::vector<std::thread> take_ended_blocking_threads();

  std::string name_;
  std::chrono::milliseconds blocking_linger_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<Task> queue_;
  std::size_t blocking_limit_;
  std::deque<Task> blocking_queue_;  // waits for a slot under the limit
  std::deque<Task> at_once_queue_;   // taken first, whatever the limit
  std::condition_variable blocking_cv_;
  std::size_t idle_blocking_ = 0;
  std::size_t starting_blocking_ = 0;  // started, not yet in their loop
  std::size_t limited_running_ = 0;    // tasks of blocking_queue_ running
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::vector<std::thread> blocking_threads_;
  std::vector<std::thread::id> ended_blocking_;  // ended idle, still to be joined

  std::mutex timer_mutex_;
  std::condition_variable timer_cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::pair<TimerId, Task>> timers_;
  TimerId next_timer_ = 1;
  bool timers_stopping_ = false;
  std::thread timer_thread_;
};

// The process-wide runtime, created on first use.
ThreadPool& runtime();

// Names the calling thread (shown by debuggers and /proc); at most 15 bytes count.
void set_thread_name(const char* name);

}  // namespace borvix
