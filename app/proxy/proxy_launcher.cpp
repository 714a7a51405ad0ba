#include "app/proxy/proxy_launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

#include "app/core/own_executable.hpp"
#include "app/proxy/proxy_address.hpp"
#include "app/proxy/tcp_probe.hpp"
#include "borvix/common/log.hpp"

extern char** environ;

namespace borvix::app {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

RunningProxy::~RunningProxy() { stop(); }

RunningProxy::RunningProxy(RunningProxy&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

RunningProxy& RunningProxy::operator=(RunningProxy&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

void RunningProxy::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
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

int open_log(const std::optional<fs::path>& logs_dir) {
  if (!logs_dir) return -1;
  std::error_code ec;
  fs::create_directories(*logs_dir, ec);
  const fs::path path = *logs_dir / kProxyLogName;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    logf("could not open {}: {}", path.string(), std::strerror(errno));
    return -1;
  }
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
}  // namespace

std::optional<RunningProxy> launch_local_proxy(const std::optional<fs::path>& logs_dir, const std::string& api_base,
                                               const ProxyLaunchOptions& options) {
  LogFile log{open_log(logs_dir)};

  auto target = local_proxy_target(api_base);
  if (!target) return std::nullopt;
  std::string host, port;
  if (!split_address(target->address_text, host, port)) return std::nullopt;
  const auto addresses = resolve_address(host, port);
  if (addresses.empty()) return std::nullopt;
  for (const auto& a : addresses) {
    if (!a.loopback) {
      logf("{} is not local; not starting a proxy", api_base);
      return std::nullopt;
    }
  }

  for (const auto& a : addresses) {
    if (tcp_connects(a, options.probe_timeout)) {
      proxy_log(log.fd, "a proxy is already listening on " + a.text + "; using it");
      return std::nullopt;
    }
  }

  const auto self = options.executable ? options.executable : own_executable_path();
  if (!self) {
    proxy_log(log.fd, "cannot find my own path");
    return std::nullopt;
  }
  auto exe = find_executable(*self, log.fd);
  if (!exe) return std::nullopt;

  proxy_log(log.fd, "starting " + exe->string() + " for " + api_base);
  // Our stand-in listens on the port it is given, so the base's port goes along.
  std::vector<std::string> args = {exe->string(), "--port", port};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (log.fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log.fd, STDERR_FILENO);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    proxy_log(log.fd, std::string("could not start the proxy: ") + std::strerror(rc));
    return std::nullopt;
  }
  RunningProxy proxy(pid);

  const auto deadline = Clock::now() + options.ready_timeout;
  for (;;) {
    if (Clock::now() >= deadline) break;
    for (const auto& a : addresses) {
      if (tcp_connects(a, options.probe_timeout)) return proxy;
    }
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      logf("the proxy exited immediately ({})", exit_status_text(status));
      proxy.release_reaped();
      break;
    }
    if (done < 0) {
      logf("lost track of the proxy: {}", std::strerror(errno));
      break;
    }
    std::this_thread::sleep_for(options.poll_interval);
  }
  proxy_log(log.fd, "the proxy did not come up within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.ready_timeout).count()) +
                        "s");
  stop_proxy(proxy);
  return std::nullopt;
}

std::function<void()> launch_local_proxy_stopper(const std::optional<fs::path>& logs_dir,
                                                 const std::string& api_base) {
  auto proxy = launch_local_proxy(logs_dir, api_base);
  if (!proxy) return {};
  auto held = std::make_shared<RunningProxy>(std::move(*proxy));
  return [held] { stop_proxy(*held); };
}

}  // namespace borvix::app
