#pragma once
// Starts the local stand-in service (borvix-server) when the API base is on
// this machine and nothing listens there yet; its output goes to "proxy.log".
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace borvix::app {

inline constexpr const char* kProxyExecutable = "borvix-server";
inline constexpr const char* kProxyLogName = "proxy.log";

// The started proxy. Dropping it kills the process and reaps it, so it never
// outlives its owner.
class RunningProxy {
 public:
  explicit RunningProxy(pid_t pid) : pid_(pid) {}
  ~RunningProxy();
  RunningProxy(RunningProxy&& other) noexcept;
  RunningProxy& operator=(RunningProxy&& other) noexcept;
  RunningProxy(const RunningProxy&) = delete;
  RunningProxy& operator=(const RunningProxy&) = delete;

  pid_t pid() const { return pid_; }
  // Kills and waits; nothing happens once done.
  void stop();
  // For a process already reaped elsewhere: forget it without a signal, since
  // its id may belong to another process by now.
  void release_reaped() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
};

// Terminates the proxy and waits for it to end; errors are ignored.
void stop_proxy(RunningProxy& proxy);

struct ProxyLaunchOptions {
  std::optional<std::filesystem::path> executable;  // our own path; /proc/self/exe when unset
  std::chrono::milliseconds ready_timeout{10000};
  std::chrono::milliseconds poll_interval{50};
  std::chrono::milliseconds probe_timeout{300};
};

// Never fails: every problem is logged and gives none.
std::optional<RunningProxy> launch_local_proxy(const std::optional<std::filesystem::path>& logs_dir,
                                               const std::string& api_base, const ProxyLaunchOptions& options = {});

// The launcher in the form setup keeps in ProxyGuard: what stops the proxy it
// started, or an empty function when none was started.
std::function<void()> launch_local_proxy_stopper(const std::optional<std::filesystem::path>& logs_dir,
                                                 const std::string& api_base);

}  // namespace borvix::app
