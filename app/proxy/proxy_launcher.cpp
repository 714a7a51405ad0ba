#include "app/proxy/proxy_launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "app/core/own_executable.hpp"
#include "app/core/private_folder.hpp"
#include "app/proxy/proxy_address.hpp"
#include "app/proxy/tcp_probe.hpp"
#include "borvix/common/log.hpp"

extern char** environ;

namespace borvix::app {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void RunningProxy::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

Result<std::optional<int>, int> RunningProxy::ended() {
  std::lock_guard lock(mutex_);
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return std::nullopt;
  pid_ = -1;
  if (done < 0) return make_unexpected(errno);
  return status;
}

bool RunningProxy::stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void stop_proxy(RunningProxy& proxy) { proxy.stop(); }

namespace {
// "borvix: {}" on standard error, and "borvix-app: {}" in the log file.
void proxy_log(int log_fd, const std::string& message) {
  log_line(message);
  if (log_fd < 0) return;
  std::string line = "borvix-app: " + message + "\n";
  (void)!write(log_fd, line.data(), line.size());
}

std::string exit_status_text(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A fresh file in the private logs folder. Whatever had its name goes first
// (a link planted there, a file another user left while the folder was open),
// and the new file is made exclusively, so nothing else is ever written to.
int open_log(const std::optional<fs::path>& logs_dir) {
  if (!logs_dir) return -1;
  const fs::path path = *logs_dir / kProxyLogName;
  auto cannot = [&](const std::string& why) {
    logf("could not open {}: {}", path.string(), why);
    return -1;
  };
  if (auto made = make_private_dir(*logs_dir); !made) return cannot(made.error().message());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return cannot(std::strerror(errno));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return cannot(std::strerror(errno));
  logf("proxy log at {}", path.string());
  return fd;
}

struct LogFile {
  int fd;
  ~LogFile() {
    if (fd >= 0) close(fd);
  }
};

std::optional<fs::path> find_executable(const fs::path& self, int log_fd) {
  const fs::path dir = self.parent_path();
  if (dir.empty()) {
    proxy_log(log_fd, "my own path has no parent directory");
    return std::nullopt;
  }
  for (const fs::path& candidate : {dir / kProxyExecutable, dir / "resources" / kProxyExecutable}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  proxy_log(log_fd, std::string("no ") + kProxyExecutable + " beside " + self.string() +
                        "; start one yourself or point BORVIX_API_URL at a proxy");
  return std::nullopt;
}

// Starts the proxy and puts it in the guard in one step under the guard's
// lock, so the exit work either sees it or has closed the guard before it
// started. The proxy is told who its parent is: should this program end
// before the proxy has armed its parent-death signal, it sees that and ends.
std::shared_ptr<RunningProxy> spawn_held(const fs::path& exe, const std::string& port, int log_fd, ProxyGuard& guard) {
  std::vector<std::string> args = {exe.string(), "--port", port, "--parent-pid", std::to_string(getpid())};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (log_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
  }
  std::lock_guard lock(guard.mutex);
  if (guard.closed) {
    posix_spawn_file_actions_destroy(&actions);
    proxy_log(log_fd, "the program is ending; not starting the proxy");
    return nullptr;
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    proxy_log(log_fd, std::string("could not start the proxy: ") + std::strerror(rc));
    return nullptr;
  }
  auto proxy = std::make_shared<RunningProxy>(pid);
  guard.stop = [proxy] { proxy->stop(); };
  return proxy;
}
}  // namespace

std::shared_ptr<RunningProxy> launch_local_proxy(const std::optional<fs::path>& logs_dir, const std::string& api_base,
                                                 ProxyGuard& guard, const ProxyLaunchOptions& options) {
  auto target = local_proxy_target(api_base);
  if (!target) return nullptr;
  std::string host, port;
  if (!split_address(target->address_text, host, port)) return nullptr;
  const auto addresses = resolve_address(host, port);
  if (addresses.empty()) return nullptr;
  for (const auto& a : addresses) {
    if (!a.loopback) {
      logf("{} is not local; not starting a proxy", api_base);
      return nullptr;
    }
  }

  for (const auto& a : addresses) {
    if (tcp_connects(a, options.probe_timeout)) {
      logf("a proxy is already listening on {}; using it", a.text);
      return nullptr;
    }
  }

  // Only now is there a proxy to start, and a log for it.
  LogFile log{open_log(logs_dir)};
  const auto self = options.executable ? options.executable : own_executable_path();
  if (!self) {
    proxy_log(log.fd, "cannot find my own path");
    return nullptr;
  }
  auto exe = find_executable(*self, log.fd);
  if (!exe) return nullptr;

  proxy_log(log.fd, "starting " + exe->string() + " for " + api_base);
  // Our stand-in listens on the port it is given, so the base's port goes along.
  auto proxy = spawn_held(*exe, port, log.fd, guard);
  if (!proxy) return nullptr;

  const auto deadline = Clock::now() + options.ready_timeout;
  for (;;) {
    if (Clock::now() >= deadline) break;
    // The exit work has stopped it: the program is ending.
    if (proxy->stopped()) return nullptr;
    for (const auto& a : addresses) {
      if (tcp_connects(a, options.probe_timeout)) return proxy;
    }
    const auto ended = proxy->ended();
    if (!ended) {
      logf("lost track of the proxy: {}", std::strerror(ended.error()));
      break;
    }
    if (*ended) {
      logf("the proxy exited immediately ({})", exit_status_text(**ended));
      break;
    }
    std::this_thread::sleep_for(options.poll_interval);
  }
  proxy_log(log.fd, "the proxy did not come up within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.ready_timeout).count()) +
                        "s");
  stop_proxy(*proxy);
  std::lock_guard lock(guard.mutex);
  guard.stop = nullptr;
  return nullptr;
}

}  // namespace borvix::app
