// Measures the shell as the app uses it: three views sharing one web process.
//   shell_bench            runs every measurement and prints the figures
//   shell_bench --child M  one measured process (M: startup | ipc)
// Run it inside scripts/x11-session.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "borvix/shell/builder.hpp"
#include "borvix/shell/process_environment.hpp"

// Runs as either a parent or a measured child, chosen by the arguments. The parent starts its own
// executable again for each measurement, seven times for start-up and once for IPC and memory, and
// reads one line from the child's standard output through a pipe. The child builds a three-window
// app and prints that line either from setup or after its pages have reported their timings, then
// asks the app to exit. The line's text and its newline are the whole protocol between the two, so
// both sides must change together.
extern char** environ;

namespace borvix::embedded {
std::span<const shell::EmbeddedAsset> shell_bench_pages();
}

namespace {

using namespace borvix::shell;
using Clock = std::chrono::steady_clock;

// The welcome and settings windows share one set of flags and the panel takes the opposite ones.
// The child counts on exactly three windows and on the label "panel".
std::vector<WindowConfig> three_windows() {
  auto make = [](const char* label, double w, double h, bool panel) {
    WindowConfig c;
    c.label = label;
    c.page = "index.html";
    c.title = "Borvix";
    c.size = {w, h};
    c.decorations = false;
    c.transparent = true;
    c.center = !panel;
    c.resizable = panel;
    c.focus = !panel;
    c.always_on_top = panel;
    c.skip_taskbar = panel;
    return c;
  };
  return {make("welcome", 460, 500, false), make("settings", 880, 620, false), make("panel", 460, 340, true)};
}

// Resident and proportional set size of this process and its descendants, in KiB.
std::pair<long, long> memory_of_tree(pid_t root, int* processes) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    // Only the numeric entries of /proc are processes.
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or brackets, so parsing
    // starts after the last one: "42 (a) b) S 7" gives state S and parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::set<pid_t> tree{root};
  // Repeats until a pass adds nothing, since a child can have a lower pid than its parent. With
  // root 10, 12 under 10 and 11 under 12, the first pass adds 12 and the second adds 11.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent)
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
  }
  long rss = 0, pss = 0;
  *processes = 0;
  for (pid_t pid : tree) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value;
    std::string unit;
    // Set once an Rss figure is read, so processes that have gone or cannot be read are not
    // counted.
    bool counted = false;
    while (rollup >> key) {
      // The whole key is compared, so lines such as Pss_Anon are not added on top of Pss. Summed
      // RSS counts a shared page once per process, while PSS splits it among its users.
      if (key == "Rss:" && rollup >> value >> unit)
        rss += value, counted = true;
      else if (key == "Pss:" && rollup >> value >> unit)
        pss += value;
    }
    *processes += counted;
  }
  return {rss, pss};
}

int child(const std::string& mode) {
  ShellBuilder b("com.tellarbow.borvix.bench." + std::to_string(getpid()));
  b.assets(AssetTable::from_embedded(borvix::embedded::shell_bench_pages()));
  b.windows(three_windows());
  int ready_pages = 0;
  // Each request is resolved once: the two round-trip commands return early, before the general
  // answer below. The captured locals stay valid because the app runs inside this function.
  b.invoke_handler([&](AppHandle& app, InvokeRequest request) {
    if (request.command == "rt") {
      request.resolver.resolve(nullptr);
      return;
    }
    // Answered after the handler has returned, as a task's answer is.
    if (request.command == "rt_later") {
      // The resolver is copied into the task because the request is gone by the time the task
      // runs.
      app.run_on_main_thread([r = request.resolver] { r.resolve(nullptr); });
      return;
    }
    request.resolver.resolve(nullptr);
    // The count rises only for page_ready, and the test for exactly 3 starts the round trips once,
    // after all three pages have loaded.
    if (request.command == "page_ready" && ++ready_pages == 3 && mode == "ipc") {
      app.emit_to("panel", "bench://roundtrip", {{"count", 2000}});
    }
    if (request.command == "report_roundtrip") {
      int processes = 0;
      // Measured before the exit request, while the views still exist.
      auto [rss, pss] = memory_of_tree(getpid(), &processes);
      std::printf("%s\n",
                  nlohmann::json{{"roundtrip_ms", request.args["ms"].get<double>() / request.args["count"].get<int>()},
                                 {"later_ms", request.args["later_ms"].get<double>() / request.args["count"].get<int>()},
                                 {"rss_kib", rss},
                                 {"pss_kib", pss},
                                 {"processes", processes}}
                      .dump()
                      .c_str());
      std::fflush(stdout);
      app.request_exit(0);
    }
  });
  b.setup([&](AppHandle& app) -> borvix::TextResult<void> {
    if (mode == "startup") {
      std::printf("setup\n");
      // Output to a pipe is held in a buffer, so without the flush the parent would see the line
      // late and time the wrong moment.
      std::fflush(stdout);
      app.request_exit(0);
    }
    // The panel is on screen when its page calls the core.
    if (mode == "ipc") app.get_window("panel")->show();
    return {};
  });
  char arg0[] = "shell_bench";
  char* argv[] = {arg0, nullptr};
  // Passes the program name alone, so the shell never sees the --child arguments.
  auto app = b.build(1, argv);
  if (!app) return 1;
  return (*app)->run(nullptr);
}

// Starts this program in child mode; the first line it prints and the time it took to appear.
std::pair<std::string, double> run_child(const char* self, const char* mode) {
  int fds[2];
  if (pipe(fds) != 0) return {"", 0};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char child_flag[] = "--child";
  std::string mode_text = mode;
  char* argv[] = {const_cast<char*>(self), child_flag, mode_text.data(), nullptr};
  pid_t pid = 0;
  auto start = Clock::now();
  if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) return {"", 0};
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end open, a child that died without printing would leave
  // the read below waiting forever.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  // Taken as soon as the line is in, so the child's shutdown is not counted.
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(fds[0]);
  // Reaps the child and keeps runs from overlapping, since the next one starts only after this
  // returns.
  waitpid(pid, nullptr, 0);
  return {line, ms};
}

}  // namespace

int main(int argc, char** argv) {
  borvix::shell::prepare_process_environment();
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return child(argv[2]);
  std::vector<double> startup;
  for (int i = 0; i < 7; ++i) {
    auto [line, ms] = run_child(argv[0], "startup");
    if (line != "setup") {
      std::fprintf(stderr, "the start-up child failed\n");
      return 1;
    }
    startup.push_back(ms);
  }
  // Sorting puts the median of the seven runs at index 3 and the extremes at the ends.
  std::sort(startup.begin(), startup.end());
  std::printf("process start to setup done (three windows): median %.1f ms, min %.1f ms, max %.1f ms\n",
              startup[startup.size() / 2], startup.front(), startup.back());

  auto [line, ms] = run_child(argv[0], "ipc");
  // With exceptions turned off, an empty or broken line gives a discarded value, which fails the
  // object test below.
  auto figures = nlohmann::json::parse(line, nullptr, false);
  if (!figures.is_object()) {
    std::fprintf(stderr, "the IPC child failed\n");
    return 1;
  }
  std::printf("IPC round trip (page -> core -> page, 2000 calls): %.3f ms per call answered at once, %.3f ms "
              "per call answered later\n",
              figures["roundtrip_ms"].get<double>(), figures["later_ms"].get<double>());
  // The count includes the app itself, hence the minus one.
  std::printf("memory, app + %d processes of its tree with three views: RSS %.1f MiB, PSS %.1f MiB\n",
              figures["processes"].get<int>() - 1, figures["rss_kib"].get<double>() / 1024,
              figures["pss_kib"].get<double>() / 1024);
  return 0;
}
