#pragma once
// ProxyGuard: the shell-managed state that holds the local proxy this run
// started, so the exit can stop it. `stop` kills the process and waits for it;
// it is empty when no proxy was started (none was needed, one was already
// listening, or it did not come up).
#include <functional>
#include <mutex>

namespace borvix::app {

struct ProxyGuard {
  std::mutex mutex;
  std::function<void()> stop;
};

}  // namespace borvix::app
