#pragma once
// Closures for the main thread, run in posting order from one idle source.
// Once the loop has ended the queue is closed and posts are refused.
#include <deque>
#include <functional>
#include <mutex>

namespace borvix::shell::gtk {

class MainQueue {
 public:
  MainQueue() = default;
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Any thread. False (and `f` dropped) when closed.
  bool post(std::function<void()> f);
  // Main thread: refuses further posts and drops what is still queued.
  void close();
  bool closed() const;

 private:
  static int dispatch(void* self);
  void drain();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  bool closed_ = false;
  unsigned source_ = 0;
};

}  // namespace borvix::shell::gtk
