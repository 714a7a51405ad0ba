// The real program under the X session: start-up, its hidden windows, a later
// launch handing its arguments over, and "Quit Borvix" ending it with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_modes.hpp"
#include "polling.hpp"
#include "private_home.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each program run starts as a fresh install, past the welcome, with its own
// single-instance socket.
class AppProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user has finished the welcome, so no window is shown at start.
    home_.mark_onboarded(false);
  }
  void TearDown() override {
    if (first_ > 0) {
      ::kill(first_, SIGKILL);
      ::waitpid(first_, nullptr, 0);
    }
  }

  pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
    pid_t pid = home_.spawn(program, args, "stderr.log", false);
    EXPECT_GT(pid, 0) << program;
    return pid;
  }

  // The exit code, or nullopt when the process has not ended within `limit`.
  static std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // Gives up early when the first instance has ended.
  bool wait_for_file(const fs::path& p, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::exists(p, ec)) return true;
      if (first_ > 0 && ::waitpid(first_, nullptr, WNOHANG) == first_) {
        first_ = -1;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Starts the first instance and waits until it listens for later launches.
  void start_first(const std::string& program) {
    first_ = spawn(program, {});
    ASSERT_TRUE(wait_for_file(root_ / "runtime" / "com.tellarbow.borvix.sock", 20s)) << stderr_log();
  }

  // A later launch: it must hand over and end with 0 at once.
  void second_launch(const std::string& program, const std::vector<std::string>& args) {
    pid_t pid = spawn(program, args);
    EXPECT_EQ(wait_exit(pid, 20s), std::optional<int>(0)) << stderr_log();
  }

  // The running instance's window states, asked once: a request that arrives
  // before setup has run waits for it, so the windows and the tray exist.
  nlohmann::json report(const std::string& program, const std::string& name) {
    fs::path path = root_ / (name + ".json");
    second_launch(program, {"--test-report=" + path.string()});
    if (!wait_for_file(path, 20s)) return nullptr;
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
  }

  std::string visible_app_windows() {
    std::string out;
    FILE* p = ::popen("xdotool search --onlyvisible --classname com.tellarbow.borvix getwindowname %@ 2>/dev/null", "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
  }

  std::string stderr_log() {
    std::ifstream in(root_ / "stderr.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  borvix::testing::PrivateHome home_{"bvx"};
  const fs::path& root_ = home_.root();
  pid_t first_ = -1;
};

TEST_F(AppProcessTest, WindowsStartHiddenALaterLaunchHandsOverAndQuitEndsWithZero) {
  const std::string app = BORVIX_APP_WITH_HOOKS_PATH;
  ASSERT_NO_FATAL_FAILURE(start_first(app));

  auto state = report(app, "start");
  ASSERT_TRUE(state.is_object());
  for (const char* label : {"welcome", "settings", "panel"}) {
    ASSERT_TRUE(state["windows"].contains(label)) << state.dump();
    EXPECT_FALSE(state["windows"][label]["visible"].get<bool>()) << label;
  }
  EXPECT_TRUE(state["tray"].get<bool>());
  EXPECT_EQ(visible_app_windows(), "");

  // A later launch with no arguments shows the main window (the user is onboarded).
  second_launch(app, {});
  auto shown = report(app, "shown");
  EXPECT_TRUE(shown["windows"]["settings"]["visible"].get<bool>()) << shown.dump();
  EXPECT_FALSE(shown["windows"]["welcome"]["visible"].get<bool>());
  EXPECT_FALSE(shown["windows"]["panel"]["visible"].get<bool>());
  // A real X window of the program, mapped, with its title.
  for (int i = 0; i < 100 && visible_app_windows().empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_NE(visible_app_windows().find("Borvix"), std::string::npos);

  // "Quit Borvix" runs the exit path and ends the process with 0.
  second_launch(app, {"--test-quit"});
  auto code = wait_exit(first_, 30s);
  ASSERT_TRUE(code.has_value()) << stderr_log();
  EXPECT_EQ(*code, 0) << stderr_log();
  first_ = -1;
  EXPECT_EQ(stderr_log().find("Failed to setup app"), std::string::npos) << stderr_log();
}

TEST_F(AppProcessTest, AFirstRunShowsTheWelcomeAndSettlesTheDefaultHotkey) {
  fs::remove(root_ / "config" / "com.tellarbow.borvix" / "onboarded");
  const std::string app = BORVIX_APP_WITH_HOOKS_PATH;
  ASSERT_NO_FATAL_FAILURE(start_first(app));
  auto state = report(app, "first-run");
  ASSERT_TRUE(state.is_object());
  EXPECT_TRUE(state["windows"]["welcome"]["visible"].get<bool>()) << state.dump();
  EXPECT_FALSE(state["windows"]["settings"]["visible"].get<bool>());
  EXPECT_FALSE(state["windows"]["panel"]["visible"].get<bool>());
  EXPECT_TRUE(fs::exists(root_ / "config" / "com.tellarbow.borvix" / "hotkey-default-settled"));
  EXPECT_FALSE(fs::exists(root_ / "config" / "com.tellarbow.borvix" / "hotkey"));
  for (int i = 0; i < 100 && visible_app_windows().empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_NE(visible_app_windows().find("Welcome to Borvix"), std::string::npos);
}

TEST_F(AppProcessTest, TheShippedProgramStartsAndTakesALaterLaunch) {
  const std::string app = BORVIX_APP_PATH;
  ASSERT_NO_FATAL_FAILURE(start_first(app));
  second_launch(app, {"--capture"});
  second_launch(app, {});
  for (int i = 0; i < 100 && visible_app_windows().empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_NE(visible_app_windows().find("Borvix"), std::string::npos) << stderr_log();
  // Still the one instance, still running.
  EXPECT_FALSE(wait_exit(first_, 100ms).has_value());
  EXPECT_EQ(stderr_log().find("Failed to setup app"), std::string::npos) << stderr_log();
}

// An earlier version left the user's data and settings readable by others
// (folders 0755, files 0644); the program closes them at start, whatever the
// umask.
TEST_F(AppProcessTest, DataLeftOpenByAnEarlierVersionIsClosedAtStart) {
  using borvix::testing::mode_of;
  const fs::path config = root_ / "config" / "com.tellarbow.borvix";
  const fs::path data = root_ / "data" / "com.tellarbow.borvix";
  const fs::path folder = data / "archive" / "0001700000000000-0a0b";
  {
    // The program inherits it.
    const borvix::testing::ScopedUmask open(022);
    fs::create_directories(folder);
    std::ofstream(config / "theme") << "midnight";
    // A link among the settings is not followed: what it names is not the program's.
    std::ofstream(root_ / "elsewhere") << "x";
    fs::create_symlink(root_ / "elsewhere", config / "linked");
    std::ofstream(folder / "thread.json") << "{}";
    std::ofstream(folder / "capture.png") << "PNG";
    for (const fs::path& dir : {config, data, data / "archive", folder})
      fs::permissions(dir, fs::perms(0755), fs::perm_options::replace);
    for (const fs::path& file :
         {folder / "thread.json", folder / "capture.png", config / "theme", config / "onboarded", root_ / "elsewhere"})
      fs::permissions(file, fs::perms(0644), fs::perm_options::replace);
    ASSERT_NO_FATAL_FAILURE(start_first(BORVIX_APP_WITH_HOOKS_PATH));
  }
  const bool closed = borvix::testing::eventually([&] {
    for (const fs::path& dir : {config, data, data / "archive", folder})
      if (mode_of(dir) != 0700u) return false;
    return mode_of(folder / "thread.json") == 0600u && mode_of(folder / "capture.png") == 0600u &&
           mode_of(config / "theme") == 0600u && mode_of(config / "onboarded") == 0600u;
  });
  // In octal, as ls shows it.
  EXPECT_TRUE(closed) << std::oct << "the data folder is " << mode_of(data) << ", a record "
                      << mode_of(folder / "thread.json") << ", a setting " << mode_of(config / "theme") << std::dec
                      << "\n"
                      << stderr_log();
  EXPECT_EQ(mode_of(root_ / "elsewhere"), 0644u);
  // What this run wrote itself in the configuration folder is private too:
  // the first-run seeds, the last of which is the capture shortcut's marker.
  ASSERT_TRUE(borvix::testing::eventually([&] { return fs::exists(config / "capture-shortcut-seeded"); }))
      << stderr_log();
  for (const auto& e : fs::directory_iterator(config)) {
    const std::string name = e.path().filename().string();
    if (name == "linked" || name.find(".tmp-") != std::string::npos) continue;  // this test's, or a write under way
    EXPECT_EQ(mode_of(e.path()), 0600u) << std::oct << name << " is " << mode_of(e.path());
  }
}

// A first run under umask 000 with none of the XDG base folders there yet:
// every folder the program makes on the way to its own, and its launcher,
// autostart and icon folders, are the user's alone (as a base folder made
// afresh must be).
TEST_F(AppProcessTest, AFirstRunUnderAnOpenUmaskMakesEveryFolderPrivate) {
  using borvix::testing::mode_of;
  for (const char* base : {"config", "data", "state", "cache"}) fs::remove_all(root_ / base);
  {
    const borvix::testing::ScopedUmask open(0);
    ASSERT_NO_FATAL_FAILURE(start_first(BORVIX_APP_WITH_HOOKS_PATH));
  }
  const fs::path config = root_ / "config";
  const fs::path data = root_ / "data";
  const fs::path state = root_ / "state" / "com.tellarbow.borvix";
  // The last of the first-run seeds, and the log of the proxy this run started
  // (nothing listened on the development port).
  ASSERT_TRUE(borvix::testing::eventually([&] {
    return fs::exists(config / "com.tellarbow.borvix" / "capture-shortcut-seeded") &&
           fs::exists(data / "applications" / "com.tellarbow.borvix.capture.desktop") &&
           fs::exists(state / "logs" / "proxy.log");
  })) << stderr_log();
  std::vector<fs::path> made = {config,
                                config / "com.tellarbow.borvix",
                                config / "autostart",
                                data,
                                data / "com.tellarbow.borvix",
                                data / "applications",
                                root_ / "state",
                                state,
                                state / "logs",
                                root_ / "cache",
                                root_ / "cache" / "com.tellarbow.borvix"};
  for (fs::path icon = data / "icons"; fs::is_directory(icon);) {
    made.push_back(icon);
    const fs::directory_iterator inside(icon);
    if (inside == fs::directory_iterator() || !inside->is_directory()) break;
    icon = inside->path();
  }
  EXPECT_GT(made.size(), 12u) << "no icon folders";
  for (const fs::path& dir : made) EXPECT_EQ(mode_of(dir), 0700u) << std::oct << dir << " is " << mode_of(dir);
}

}  // namespace
