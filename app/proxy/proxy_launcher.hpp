#pragma once
// Starts the local stand-in service (borvix-server) when the API base is on
// this machine and nothing listens there yet; its output goes to "proxy.log"
// in the private logs folder, a file made afresh for each proxy started.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/core/proxy_guard.hpp"
#include "borvix/common/result.hpp"

namespace borvix::app {

inline constexpr const char* kProxyExecutable = "borvix-server";
inline constexpr const char* kProxyLogName = "proxy.log";

// The started proxy, shared by the launcher and the exit work, either of
// which may stop it from any thread: the process is signalled and reaped once,
// and never signalled after it was reaped (its id may be another's by then).
class RunningProxy {
 public:
  explicit RunningProxy(pid_t pid) : started_(pid), pid_(pid) {}
  ~RunningProxy() { stop(); }
  RunningProxy(const RunningProxy&) = delete;
  RunningProxy& operator=(const RunningProxy&) = delete;

  // The process id it was started with.
  pid_t pid() const { return started_; }
  // Kills and waits; nothing happens once done.
  void stop();
  // Asks without waiting whether the process has ended by itself: its wait
  // status when it has (it is reaped here), nullopt while it runs and once
  // stopped. When the question fails (errno given) the process is forgotten,
  // as it can no longer be told from another that takes its id.
  Result<std::optional<int>, int> ended();
  // Whether stop has run.
  bool stopped();

 private:
  std::mutex mutex_;
  const pid_t started_;
  pid_t pid_;
  bool stopped_ = false;
};

// Terminates the proxy and waits for it to end; errors are ignored.
void stop_proxy(RunningProxy& proxy);

struct ProxyLaunchOptions {
  std::optional<std::filesystem::path> executable;  // our own path; /proc/self/exe when unset
  std::chrono::milliseconds ready_timeout{10000};
  std::chrono::milliseconds poll_interval{50};
  std::chrono::milliseconds probe_timeout{300};
};

// Never fails: every problem is logged and gives none. A started proxy is
// put in `guard` as soon as it exists and taken out again if it does not
// come up; none is started once the guard is closed. The proxy ends with the
// thread that starts it, so that must be one that lives as long as the
// program (the main thread).
std::shared_ptr<RunningProxy> launch_local_proxy(const std::optional<std::filesystem::path>& logs_dir,
                                                 const std::string& api_base, ProxyGuard& guard,
                                                 const ProxyLaunchOptions& options = {});

}  // namespace borvix::app
