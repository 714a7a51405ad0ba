// Measures the whole program from outside, as a user meets it, under the X
// session (scripts/x11-session --compositor, 1920x1080, Mesa llvmpipe):
//   - hotkey to overlay: from the XTest key press to the first changed pixel
//     of the screen (the overlay's dimmed frame),
//   - Enter to the first delta on screen: from the XTest Return to the
//     answer's first bright text pixels in the panel beside the selection,
//     against the local stand-in service,
//   - memory: RSS and PSS of the program and its web processes, idle after
//     start, after the first capture and after ten.
// Run by bench/e2e/run; prints one line per figure. For profiling:
// BORVIX_BENCH_MAPPINGS=N lists each large process's N largest mappings,
// BORVIX_BENCH_SMAPS=DIR keeps their whole smaps at each reading, and
// BORVIX_BENCH_WRAP="heaptrack -o FILE" runs the program under a profiler.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_memory.hpp"

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kCaptures = 10;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds limit,
                std::chrono::microseconds step = 500us) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(step);
  }
  return ready();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class ScreenProbe {
 public:
  ScreenProbe() : display_(XOpenDisplay(nullptr)) {}
  ~ScreenProbe() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  unsigned long pixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }
  // How many pixels of the rectangle are near white (the answer's heading),
  // each channel read through its mask, whatever the screen's depth.
  int bright_pixels(int x, int y, int w, int h) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, w, h, AllPlanes, ZPixmap);
    if (!image) return 0;
    auto near_full = [](unsigned long p, unsigned long mask) { return (p & mask) * 255 >= mask * 235; };
    int n = 0;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        unsigned long p = XGetPixel(image, i, j);
        if (near_full(p, image->red_mask) && near_full(p, image->green_mask) && near_full(p, image->blue_mask)) ++n;
      }
    XDestroyImage(image);
    return n;
  }
  std::uint64_t digest(int x, int y, int w, int h) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, w, h, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::uint64_t d = 1469598103934665603ull;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) d = (d ^ XGetPixel(image, i, j)) * 1099511628211ull;
    XDestroyImage(image);
    return d;
  }

  void key(std::initializer_list<KeySym> chord) {
    std::vector<KeyCode> codes;
    for (KeySym k : chord) codes.push_back(XKeysymToKeycode(display_, k));
    for (KeyCode c : codes) XTestFakeKeyEvent(display_, c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    XFlush(display_);
  }
  void drag(int x0, int y0, int x1, int y1) {
    XTestFakeMotionEvent(display_, -1, x0, y0, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeMotionEvent(display_, -1, (x0 + x1) / 2, (y0 + y1) / 2, CurrentTime);
    XTestFakeMotionEvent(display_, -1, x1, y1, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
};

std::uint64_t cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return utime + stime;
}

// Waits (at most 20 s) until the program uses under 5% of a CPU over half a second.
void wait_idle(pid_t pid) {
  const long hz = sysconf(_SC_CLK_TCK);
  for (int i = 0; i < 40; ++i) {
    const auto before = cpu_ticks(pid);
    std::this_thread::sleep_for(500ms);
    if ((cpu_ticks(pid) - before) * 20 < static_cast<std::uint64_t>(hz)) return;
  }
}

void print_memory(const char* when, pid_t app) {
  // Idle for half a second, then a little longer: the program hands freed
  // memory back a second after an answer ends.
  wait_idle(app);
  std::this_thread::sleep_for(1500ms);
  auto m = tree_memory(app);
  std::printf("memory %-18s RSS %7.1f MiB  PSS %7.1f MiB  (%d processes)\n", when, m.rss_kib / 1024.0,
              m.pss_kib / 1024.0, m.processes);
  for (const auto& p : m.each)
  {
    std::printf("    %-24s PSS %7.1f MiB\n", p.name.c_str(), p.pss_kib / 1024.0);
    // BORVIX_BENCH_MAPPINGS=N shows each large process's N largest mappings.
    // BORVIX_BENCH_SMAPS=DIR keeps each process's whole smaps at each point.
    if (const char* dir = std::getenv("BORVIX_BENCH_SMAPS")) {
      std::ifstream from("/proc/" + std::to_string(p.pid) + "/smaps");
      std::ofstream(fs::path(dir) / (std::string(when) + "-" + p.name + "-" + std::to_string(p.pid))) << from.rdbuf();
    }
    const char* mappings = std::getenv("BORVIX_BENCH_MAPPINGS");
    if (!mappings || p.pss_kib < 10 * 1024) continue;
    for (const auto& [name, kib] : largest_mappings(p.pid, std::strtoul(mappings, nullptr, 10)))
      std::printf("        %8.1f MiB  %s\n", kib / 1024.0, name.c_str());
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print_series(const char* name, const std::vector<double>& v) {
  std::printf("%-28s median %7.1f ms  min %7.1f  max %7.1f  (", name, median(v),
              v.empty() ? 0 : *std::min_element(v.begin(), v.end()), v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
  for (std::size_t i = 0; i < v.size(); ++i) std::printf("%s%.1f", i ? " " : "", v[i]);
  std::printf(")\n");
}

}  // namespace

int main() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!config || !runtime || !std::getenv("BORVIX_X11_SESSION")) {
    std::fprintf(stderr, "e2e_bench: run it inside scripts/x11-session (bench/e2e/run does)\n");
    return 2;
  }
  ScreenProbe screen;
  if (!screen.ok()) return 2;
  const fs::path work = fs::temp_directory_path() / ("bvx-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  // A user past the welcome, on the default hotkey.
  fs::create_directories(fs::path(config) / "com.tellarbow.borvix");
  std::ofstream(fs::path(config) / "com.tellarbow.borvix" / "onboarded") << "done\n";
  std::ofstream(fs::path(config) / "com.tellarbow.borvix" / "hotkey-default-settled") << "done\n";

  std::vector<pid_t> children;
  const auto finish = [&](int code) {
    for (pid_t p : children) {
      ::kill(p, SIGTERM);
      ::waitpid(p, nullptr, 0);
    }
    fs::remove_all(work);
    return code;
  };

  // The service first, so the program uses it rather than starting its own
  // (which would count in its memory).
  children.push_back(spawn({BORVIX_SERVER_PATH, "--port", BORVIX_DEV_SERVICE_PORT}, (work / "service.log").string()));
  if (!poll_until([] { return run("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" BORVIX_DEV_SERVICE_PORT "/health") == "200"; },
                  10s, 50ms))
    return finish(1);

  // A window with text to capture, left of where the panel will go.
  const std::string picture = (work / "known.png").string();
  run("convert -size 500x300 xc:'#f3efe6' -fill '#2a4d69' -draw 'rectangle 50 50 449 249' -fill '#ffffff' "
      "-pointsize 40 -annotate +80+140 'x^2 + 1 = 0' -annotate +80+200 'solve for x' " + picture);
  children.push_back(spawn({"/usr/bin/display", "-title", "bvx-bench", "-geometry", "+100+150", picture},
                           (work / "viewer.log").string()));
  int wx = 0, wy = 0;
  poll_until([&] {
    const std::string info = run("xwininfo -name bvx-bench 2>/dev/null");
    auto x = info.find("Absolute upper-left X:");
    auto y = info.find("Absolute upper-left Y:");
    return x != std::string::npos && y != std::string::npos &&
           std::sscanf(info.c_str() + x, "Absolute upper-left X: %d", &wx) == 1 &&
           std::sscanf(info.c_str() + y, "Absolute upper-left Y: %d", &wy) == 1;
  }, 10s, 50ms);

  const auto launched = Clock::now();
  // BORVIX_BENCH_WRAP="/usr/bin/heaptrack -o FILE" runs the program under a
  // profiler (the figures then include the profiler's own memory).
  std::vector<std::string> command;
  if (const char* wrap = std::getenv("BORVIX_BENCH_WRAP")) {
    std::istringstream words(wrap);
    for (std::string w; words >> w;) command.push_back(w);
  }
  command.push_back(BORVIX_APP_PATH);
  const pid_t app = spawn(command, (work / "app.log").string());
  children.insert(children.begin(), app);
  const fs::path socket = fs::path(runtime) / "com.tellarbow.borvix.sock";
  if (!poll_until([&] { return fs::exists(socket); }, 20s, 10ms)) return finish(1);
  std::printf("start to single-instance socket %.1f ms\n", ms_since(launched));
  print_memory("idle", app);

  const int x0 = wx + 50, y0 = wy + 50, x1 = wx + 450, y1 = wy + 250;
  // The panel's answer rows: right of the selection, below its header.
  const int band_x = x1 + 12 + 20, band_y = y0 + 40, band_w = 300, band_h = 130;

  std::vector<double> to_overlay, to_delta;
  // BORVIX_BENCH_CAPTURES=N goes on past ten (to see whether growth levels off).
  const char* more = std::getenv("BORVIX_BENCH_CAPTURES");
  const int captures = std::max(kCaptures, more ? std::atoi(more) : 0);
  for (int i = 0; i < captures; ++i) {
    const unsigned long ground = screen.pixel(5, 5);
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
      const auto pressed = Clock::now();
      screen.key({XK_Super_L, XK_Shift_L, XK_q});
      if (poll_until([&] { return screen.pixel(5, 5) != ground; }, 2s)) {
        opened = true;
        // The first press may come before the grab is taken; only a press that opened it counts.
        to_overlay.push_back(ms_since(pressed));
      }
    }
    if (!opened) {
      std::fprintf(stderr, "e2e_bench: the overlay did not open\n");
      return finish(1);
    }
    screen.drag(x0, y0, x1, y1);
    // The drag's events reach the overlay before the key that sends.
    const auto enter = Clock::now();
    screen.key({XK_Return});
    if (!poll_until([&] { return screen.bright_pixels(band_x, band_y, band_w, band_h) >= 20; }, 10s)) {
      // What the screen and the program show, kept past the cleanup.
      const fs::path kept = fs::temp_directory_path() / ("bvx-bench-failed-" + std::to_string(getpid()));
      fs::create_directories(kept);
      run("import -window root " + (kept / "screen.png").string());
      fs::copy_file(work / "app.log", kept / "app.log", fs::copy_options::overwrite_existing);
      std::fprintf(stderr, "e2e_bench: no answer appeared after capture %d; screen and log in %s\n", i + 1,
                   kept.c_str());
      return finish(1);
    }
    to_delta.push_back(ms_since(enter));
    // Let the answer finish: the panel stops changing.
    std::uint64_t last = 0;
    poll_until([&] {
      const auto d = screen.digest(band_x, band_y, band_w, band_h);
      const bool same = d == last;
      last = d;
      return same;
    }, 10s, 300ms);
    wait_idle(app);
    if (i == 0) print_memory("after 1 capture", app);
    if (i + 1 == kCaptures && captures > kCaptures) print_memory("after 10 captures", app);
  }
  print_memory(captures > kCaptures ? ("after " + std::to_string(captures) + " captures").c_str() : "after 10 captures",
               app);
  print_series("hotkey to overlay", to_overlay);
  print_series("Enter to first delta", to_delta);
  return finish(0);
}
