#include "borvix/common/thread_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace borvix {

void set_thread_name(const char* name) {
  char buf[16] = {};
  std::size_t n = 0;
  while (name[n] && n < 15) {
    buf[n] = name[n];
    ++n;
  }
  pthread_setname_np(pthread_self(), buf);
}

ThreadPool::ThreadPool(std::size_t workers, std::string name, std::chrono::milliseconds blocking_linger,
                       std::size_t blocking_limit)
    : name_(std::move(name)),
      blocking_linger_(blocking_linger),
      blocking_limit_(std::max<std::size_t>(1, blocking_limit)) {
  workers = std::max<std::size_t>(1, workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
  timer_thread_ = std::thread([this] { timer_loop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(timer_mutex_);
    timers_stopping_ = true;
    timers_.clear();
  }
  timer_cv_.notify_all();
  timer_thread_.join();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  blocking_cv_.notify_all();
  for (auto& t : workers_) t.join();
  // Blocking threads may be added while we join; take them under the lock.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(blocking_threads_);
    }
    if (threads.empty()) break;
    for (auto& t : threads) t.join();
  }
}

bool ThreadPool::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

bool ThreadPool::spawn_blocking(Task task) { return push_blocking(std::move(task), false); }

bool ThreadPool::spawn_blocking_at_once(Task task) { return push_blocking(std::move(task), true); }

std::size_t ThreadPool::startable_blocking() const {
  const std::size_t free_slots = limited_running_ < blocking_limit_ ? blocking_limit_ - limited_running_ : 0;
  return at_once_queue_.size() + std::min(blocking_queue_.size(), free_slots);
}

bool ThreadPool::push_blocking(Task task, bool at_once) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    (at_once ? at_once_queue_ : blocking_queue_).push_back(std::move(task));
    // A thread woken or started for an earlier task counts until it has taken
    // one: each task that may start now needs a thread of its own, or it would
    // wait behind whatever that thread picks up. A task beyond the limit needs
    // none yet; the thread that ends a running task takes it.
    if (startable_blocking() <= idle_blocking_ + starting_blocking_) {
      blocking_cv_.notify_one();
    } else {
      ended = take_ended_blocking_threads();
      blocking_threads_.emplace_back([this] { blocking_loop(); });
      ++starting_blocking_;  // the new thread cannot look before we unlock
    }
  }
  // A thread that ended keeps its stack until it is joined: joined here, as
  // its replacement starts, so a long run does not pile them up. They have
  // left their loop already, so this does not wait on any work.
  for (auto& t : ended) t.join();
  return true;
}

std::vector<std::thread> ThreadPool::take_ended_blocking_threads() {
  std::vector<std::thread> ended;
  for (const auto id : ended_blocking_) {
    auto it = std::find_if(blocking_threads_.begin(), blocking_threads_.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    if (it == blocking_threads_.end()) continue;
    ended.push_back(std::move(*it));
    blocking_threads_.erase(it);
  }
  ended_blocking_.clear();
  return ended;
}

void ThreadPool::worker_loop() {
  set_thread_name(name_.c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and drained
    Task t = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    t();
    t = nullptr;
    lock.lock();
    --busy_;
    if (is_idle()) idle_cv_.notify_all();
  }
}

void ThreadPool::blocking_loop() {
  set_thread_name((name_ + "-b").c_str());
  std::unique_lock lock(mutex_);
  --starting_blocking_;
  const auto has_work = [&] {
    return !at_once_queue_.empty() || (!blocking_queue_.empty() && limited_running_ < blocking_limit_);
  };
  for (;;) {
    if (!has_work()) {
      if (stopping_) return;  // the threads still running drain what is left
      ++idle_blocking_;
      // Idle blocking threads linger briefly for reuse, then end.
      bool got = blocking_cv_.wait_for(lock, blocking_linger_, [&] { return stopping_ || has_work(); });
      --idle_blocking_;
      if (!has_work()) {
        if (stopping_) return;  // the destructor joins it
        if (!got) {
          ended_blocking_.push_back(std::this_thread::get_id());
          return;
        }
        continue;
      }
    }
    const bool limited = at_once_queue_.empty();
    auto& queue = limited ? blocking_queue_ : at_once_queue_;
    Task t = std::move(queue.front());
    queue.pop_front();
    if (limited) ++limited_running_;
    ++busy_;
    lock.unlock();
    t();
    t = nullptr;
    lock.lock();
    --busy_;
    if (limited) --limited_running_;
    if (is_idle()) idle_cv_.notify_all();
  }
}

ThreadPool::TimerId ThreadPool::after(std::chrono::steady_clock::duration delay, Task task) {
  TimerId id;
  {
    std::lock_guard lock(timer_mutex_);
    id = next_timer_++;
    timers_.emplace(std::chrono::steady_clock::now() + delay, std::make_pair(id, std::move(task)));
  }
  timer_cv_.notify_all();
  return id;
}

bool ThreadPool::cancel(TimerId id) {
  std::lock_guard lock(timer_mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return true;
    }
  }
  return false;
}

void ThreadPool::timer_loop() {
  set_thread_name((name_ + "-t").c_str());
  std::unique_lock lock(timer_mutex_);
  for (;;) {
    if (timers_stopping_) return;
    if (timers_.empty()) {
      timer_cv_.wait(lock);
      continue;
    }
    auto due = timers_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      timer_cv_.wait_until(lock, due);
      continue;
    }
    Task t = std::move(timers_.begin()->second.second);
    timers_.erase(timers_.begin());
    lock.unlock();
    spawn(std::move(t));
    lock.lock();
  }
}

void ThreadPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [&] { return is_idle(); });
}

bool ThreadPool::is_idle() const {
  return busy_ == 0 && queue_.empty() && blocking_queue_.empty() && at_once_queue_.empty();
}

ThreadPool& runtime() {
  static ThreadPool pool(std::max(4u, std::thread::hardware_concurrency() / 2), "borvix-rt");
  return pool;
}

}  // namespace borvix
