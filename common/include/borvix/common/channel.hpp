/*
 * Passes values between threads through a deque, guarded by a mutex, that both ends share by
 * shared_ptr. make_channel builds the state; send queues a value and wakes the receiver, and the
 * receiving calls take values out in the order they were queued. Closing works both ways:
 * `senders` reaching 0 ends the receiver's waits, and `receiver_alive` turning false makes later
 * sends fail. The receiving calls and closed() need a connected Receiver, not a default-built or
 * moved-from one.
 */
#pragma once
// Unbounded multi-producer channel. The channel closes when its last Sender is
// destroyed; a receiver then drains what is queued and sees nullopt.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace borvix {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<T> queue;
  // Counted apart from the shared_ptr's owners, because the Receiver owns the state too.
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(const Sender& o) : Sender(o.state_) {}
  // The count moves along with the pointer; the emptied sender's reset() then does nothing.
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  // Taking `o` by value leaves the old state in it after the swap, and its destructor gives up
  // that sender's count.
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone; the value is dropped then.
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      // Checked under the same lock as the push, so nothing is queued after close() has emptied
      // the queue.
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->cv.notify_one();
    return true;
  }
  explicit operator bool() const { return static_cast<bool>(state_); }
  void reset() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    // Without this a receiver blocked in recv() would sleep on. With two senders, 2 to 1 wakes
    // nobody and 1 to 0 does.
    if (last) state_->cv.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives; nullopt once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }
  // nullopt on time-out or closure; `closed()` tells them apart.
  std::optional<T> recv_for(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return pop_locked();
  }
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.empty() && state_->senders == 0;
  }
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  // The caller holds the mutex.
  std::optional<T> pop_locked() {
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    return v;
  }
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    // Senders may keep the state alive for long, so undelivered values are destroyed now.
    state_->queue.clear();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace borvix
