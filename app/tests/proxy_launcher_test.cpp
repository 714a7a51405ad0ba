#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/proxy/proxy_launcher.hpp"
#include "borvix/common/log.hpp"

namespace fs = std::filesystem;
using namespace borvix::app;
using namespace std::chrono_literals;

namespace {
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;
void capture(std::string_view line) {
  std::lock_guard lock(g_lines_mutex);
  g_lines.emplace_back(line);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback listener on a free port, or just the free port once closed.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, 4);
  }
  void close_now() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Listener() { close_now(); }
};

bool port_open(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

class ProxyLauncherTest : public ::testing::Test {
 protected:
  fs::path root;
  fs::path logs;
  fs::path app_dir;
  void SetUp() override {
    root = fs::temp_directory_path() / ("borvix-proxy-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    logs = root / "state" / "logs";  // created by the launcher
    app_dir = root / "app";
    fs::create_directories(app_dir);
    g_lines.clear();
    borvix::set_log_sink(&capture);
  }
  void TearDown() override {
    borvix::set_log_sink(nullptr);
    fs::remove_all(root);
  }
  ProxyLaunchOptions options() {
    ProxyLaunchOptions o;
    o.executable = app_dir / "borvix";
    return o;
  }
  void install_server(const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::create_symlink(BORVIX_BINARY_DIR "/server/borvix-server", where);
  }
  void install_script(const std::string& body) {
    const fs::path p = app_dir / kProxyExecutable;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(g_lines_mutex);
    return g_lines;
  }
  std::string log_line_at(std::size_t i) { return i < lines().size() ? lines()[i] : std::string(); }
};
}  // namespace

TEST_F(ProxyLauncherTest, PublicBaseOnlyTruncatesTheLog) {
  fs::create_directories(logs);
  std::ofstream(logs / "proxy.log") << "old run\n";
  auto proxy = launch_local_proxy(logs, "https://api.example.com", options());
  EXPECT_FALSE(proxy);
  EXPECT_EQ(lines(), std::vector<std::string>{"proxy log at " + (logs / "proxy.log").string()});
  EXPECT_EQ(read_all(logs / "proxy.log"), "");
}

TEST_F(ProxyLauncherTest, ReusesAListeningProxy) {
  Listener existing;
  install_server(app_dir / kProxyExecutable);
  auto proxy = launch_local_proxy(logs, "http://localhost:" + std::to_string(existing.port) + "/api", options());
  EXPECT_FALSE(proxy);
  const std::string line = "a proxy is already listening on 127.0.0.1:" + std::to_string(existing.port) + "; using it";
  EXPECT_EQ(lines().back(), line);
  EXPECT_EQ(read_all(logs / "proxy.log"), "borvix-app: " + line + "\n");
}

TEST_F(ProxyLauncherTest, StartsTheServerFromResourcesAndStopsIt) {
  Listener free_port;
  free_port.close_now();
  install_server(app_dir / "resources" / kProxyExecutable);
  const std::string base = "http://127.0.0.1:" + std::to_string(free_port.port);
  auto proxy = launch_local_proxy(logs, base, options());
  ASSERT_TRUE(proxy);
  EXPECT_TRUE(port_open(free_port.port));
  const std::string log = read_all(logs / "proxy.log");
  EXPECT_NE(log.find("borvix-app: starting " + (app_dir / "resources" / kProxyExecutable).string() + " for " + base),
            std::string::npos)
      << log;
  const pid_t pid = proxy->pid();
  stop_proxy(*proxy);
  EXPECT_FALSE(port_open(free_port.port));
  EXPECT_NE(kill(pid, 0), 0);  // reaped, not a zombie
  // The server's own output went to the log.
  EXPECT_NE(read_all(logs / "proxy.log").find("borvix-server: listening"), std::string::npos);
}

TEST_F(ProxyLauncherTest, ProxyThatNeverListensTimesOutAndIsKilled) {
  install_script("echo $$ > '" + (root / "pid").string() + "'\nexec sleep 30");
  Listener free_port;
  free_port.close_now();
  auto o = options();
  o.ready_timeout = 400ms;
  auto proxy = launch_local_proxy(logs, "http://127.0.0.1:" + std::to_string(free_port.port), o);
  EXPECT_FALSE(proxy);
  EXPECT_EQ(lines().back(), "the proxy did not come up within 0s");
  const pid_t pid = std::stoi(read_all(root / "pid"));
  EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(ProxyLauncherTest, ProxyThatExitsAtOnce) {
  install_script("exit 3");
  Listener free_port;
  free_port.close_now();
  auto proxy = launch_local_proxy(logs, "http://127.0.0.1:" + std::to_string(free_port.port), options());
  EXPECT_FALSE(proxy);
  auto l = lines();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], "the proxy exited immediately (exit status: 3)");
  EXPECT_EQ(l.back(), "the proxy did not come up within 10s");
  // The exit line goes to standard error only.
  EXPECT_EQ(read_all(logs / "proxy.log").find("exited immediately"), std::string::npos);
}

TEST_F(ProxyLauncherTest, MissingExecutableAndUnwritableLog) {
  Listener free_port;
  free_port.close_now();
  fs::create_directories(root / "state");
  std::ofstream(root / "state" / "logs") << "a file where the folder should be";
  auto proxy = launch_local_proxy(logs, "http://127.0.0.1:" + std::to_string(free_port.port), options());
  EXPECT_FALSE(proxy);
  auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(l[0].starts_with("could not open " + (logs / "proxy.log").string() + ": ")) << l[0];
  EXPECT_EQ(l.back(), "no borvix-server beside " + (app_dir / "borvix").string() +
                          "; start one yourself or point BORVIX_API_URL at a proxy");
}
