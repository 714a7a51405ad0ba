#pragma once
// ProxyGuard: the shell-managed state that holds the local proxy this run
// started, so the exit can stop it. Setup registers it before the launcher
// runs, and the launcher puts the process in it as soon as it exists, so an
// exit that comes while the proxy starts (a lost display) still stops it.
// `stop` kills the process and waits for it; it is empty when no proxy was
// started (none was needed, one was already listening, or it did not come up).
#include <functional>
#include <mutex>

namespace borvix::app {

struct ProxyGuard {
  std::mutex mutex;
  std::function<void()> stop;
  // Set by the exit work: from then on no proxy is started.
  bool closed = false;
};

}  // namespace borvix::app
