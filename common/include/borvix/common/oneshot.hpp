/*
 * Hands a single result from one thread to another through state that both ends share. Sending and
 * dropping the sender both set `sender_gone` and wake the receiver, so a wait ends either way, and
 * whether `value` is filled tells which happened. The receiver's end is not tracked: send returns
 * true even if nobody will read the value.
 */
#pragma once
// One value, sent at most once. The receiver learns when the sender was dropped
// without sending.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace borvix {

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_gone = false;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    // The old channel's receiver must be told before its state is let go, or it would wait on.
    drop();
    state_ = std::move(o.state_);
    return *this;
  }
  ~OneShotSender() { drop(); }
  // False when already sent (or never connected).
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->value || state_->sender_gone) return false;
      state_->value = std::move(value);
      state_->sender_gone = true;
    }
    state_->cv.notify_all();
    // Letting go of the state makes a second send return false and the destructor's drop() do
    // nothing.
    state_.reset();
    return true;
  }

 private:
  void drop() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->cv.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

enum class OneShotStatus { Ready, TimedOut, Dropped };

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  // nullopt when the sender went away without sending.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->value.has_value() || state_->sender_gone; });
    return take();
  }
  std::pair<OneShotStatus, std::optional<T>> recv_for(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(state_->mutex);
    // wait_for returns the condition's own result, so a value that arrives right at the deadline
    // still counts.
    bool done = state_->cv.wait_for(lock, timeout, [&] { return state_->value.has_value() || state_->sender_gone; });
    if (!done) return {OneShotStatus::TimedOut, std::nullopt};
    auto v = take();
    return {v ? OneShotStatus::Ready : OneShotStatus::Dropped, std::move(v)};
  }

 private:
  // Called with the mutex held. A moved-from optional still counts as filled, hence the reset.
  // `sender_gone` stays true, so a second recv() returns nullopt at once instead of blocking.
  std::optional<T> take() {
    std::optional<T> v = std::move(state_->value);
    state_->value.reset();
    return v;
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto s = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

}  // namespace borvix
