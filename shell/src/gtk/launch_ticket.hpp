#pragma once
// A later launch's request on its way to the main thread. The listener thread
// waits on the answer until the main thread has run the request (taken) or
// the ticket was dropped unrun (the loop ended, or setup failed while it was
// held): only a taken request is acknowledged to the later launch.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "borvix/shell/single_instance.hpp"

namespace borvix::shell::gtk {

class LaunchAnswer {
 public:
  // The first answer stands.
  void settle(bool taken);
  // Blocks until settled; true when taken.
  bool wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<bool> taken_;
};

class LaunchTicket {
 public:
  LaunchTicket(std::shared_ptr<LaunchAnswer> answer, LaunchRequest request)
      : answer_(std::move(answer)), request_(std::move(request)) {}
  ~LaunchTicket() { answer_->settle(false); }  // dropped unrun
  LaunchTicket(const LaunchTicket&) = delete;
  LaunchTicket& operator=(const LaunchTicket&) = delete;

  const LaunchRequest& request() const { return request_; }
  void taken() { answer_->settle(true); }

 private:
  std::shared_ptr<LaunchAnswer> answer_;
  LaunchRequest request_;
};

}  // namespace borvix::shell::gtk
