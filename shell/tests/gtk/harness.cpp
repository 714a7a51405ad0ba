/*
 * Sets up a shell app over the embedded test pages, runs its main loop under a watchdog, and keeps
 * what the pages send through invoke. A test takes a builder, adds its windows, setup and plugins,
 * and hands it back to run(). During the run a command goes first to the test's intercept, then to
 * a few fixed answers, and otherwise into the list of reports and on to the test's hook. The
 * handlers and the watchdog hold a pointer to the Harness, so it must stay in place until the run
 * has ended.
 */
#include "harness.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <thread>

#include "borvix/common/thread_pool.hpp"

namespace borvix::shell::test {

Harness::Harness() {
  // The process id keeps test processes apart and the counter keeps harnesses within one process
  // apart, so no test meets another's single-instance claim.
  static std::atomic<int> next{0};
  identifier = "com.tellarbow.borvix.test." + std::to_string(getpid()) + "." + std::to_string(next++);
}

ShellBuilder Harness::builder() {
  ShellBuilder b(identifier);
  b.assets(AssetTable::from_embedded(embedded::shell_test_pages()));
  // What the test pages call of the shell itself; everything else stays refused.
  AccessList access;
  for (const char* command : {"shell:window.label", "shell:window.is_visible", "shell:window.start_dragging",
                              "shell:window.toggle_maximize"})
    access.grant(command, {"panel", "settings", "welcome"});
  b.access(std::move(access));
  b.invoke_handler([this](AppHandle& app, InvokeRequest request) {
    // A true result ends the handling here: the call is then neither answered by the harness nor
    // recorded.
    if (intercept && intercept(app, request)) return;
    const auto& cmd = request.command;
    if (cmd == "echo" || cmd == "rt") {
      request.resolver.resolve(cmd == "echo" ? request.args : nlohmann::json(nullptr));
      return;
    }
    if (cmd == "drop_me") return;  // the resolver goes away unanswered
    if (cmd == "fail_me") {
      request.resolver.reject("it failed on purpose");
      return;
    }
    if (cmd == "from_worker") {
      // Answers from a thread other than the main one. The resolver is copied because the request
      // is gone once the handler returns; x = 21 resolves to 42, and a missing x counts as 0.
      std::thread([r = request.resolver, x = request.args.value("x", 0)] { r.resolve(x * 2); }).detach();
      return;
    }
    reports.push_back(Report{cmd, request.args, request.window_label});
    request.resolver.resolve(nullptr);
    if (on_report) on_report(app, reports.back());
  });
  return b;
}

int Harness::run(ShellBuilder& b, std::chrono::seconds watchdog) {
  char arg0[] = "shell_gtk_tests";
  char* argv[] = {arg0, nullptr};
  auto built = b.build(1, argv);
  if (!built) return -1;
  // Held in the member so that the watchdog can reach it and a test can still call its handle
  // after the loop has ended.
  app = std::move(*built);
  AppHandle* handle = &app->handle();
  guint timer = g_timeout_add_seconds(
      static_cast<guint>(watchdog.count()),
      +[](gpointer p) -> gboolean {
        auto* h = static_cast<Harness*>(p);
        h->timed_out = true;
        h->app->handle().request_exit(99);
        return G_SOURCE_REMOVE;
      },
      this);
  (void)handle;
  int code = app->run([this](AppHandle&, const RunEvent& e) { run_events.push_back(e.kind); });
  // A watchdog that fired has already removed its own source, and GLib logs a critical message
  // when asked to remove an id it no longer has.
  if (!timed_out) g_source_remove(timer);
  return code;
}

// Gives the first match. The pointer leads into the vector, so a report recorded later can
// invalidate it.
const Report* Harness::find(const std::string& command) const {
  for (const auto& r : reports)
    if (r.command == command) return &r;
  return nullptr;
}

std::size_t Harness::count(const std::string& command) const {
  std::size_t n = 0;
  for (const auto& r : reports) n += r.command == command;
  return n;
}

WindowConfig window(const std::string& label, const std::string& page, const std::string& title) {
  WindowConfig c;
  c.label = label;
  c.page = page;
  c.title = title;
  c.size = {320, 240};
  return c;
}

WindowConfig frameless_panel(const std::string& page, const std::string& title) {
  WindowConfig c = window("panel", page, title);
  c.decorations = false;
  return c;
}

bool tray_host_present() {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
  bool present = XGetSelectionOwner(x, selection) != None;
  XCloseDisplay(x);
  return present;
}

std::string command_output(const std::string& command_line) {
  gchar* out = nullptr;
  gint status = 0;
  // Blocks the calling thread until the command ends. The exit status is not looked at: callers
  // judge by the text, which is empty when the command could not be started.
  if (!g_spawn_command_line_sync(command_line.c_str(), &out, nullptr, &status, nullptr)) return {};
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

}  // namespace borvix::shell::test
