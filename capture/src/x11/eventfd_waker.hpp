#pragma once
// Wakes the capture thread's poll through an eventfd; closed when the loop ends.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "borvix/capture/inbox.hpp"

namespace borvix::capture::x11 {

class EventFdWaker final : public LoopWaker {
 public:
  EventFdWaker() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFdWaker() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool wake() override {
    if (closed_.load(std::memory_order_acquire) || fd_ < 0) return false;
    const std::uint64_t one = 1;
    return ::write(fd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
  }
  // Ends every later wake with "stopped".
  void close_loop() { closed_.store(true, std::memory_order_release); }
  void drain() {
    std::uint64_t value = 0;
    while (::read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    }
  }
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
  std::atomic<bool> closed_{false};
};

}  // namespace borvix::capture::x11
