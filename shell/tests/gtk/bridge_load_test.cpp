// Calls and answers through several pages for a while: pages reloading and
// windows closed with answers still owed, answers from other threads and long
// after, then the quiet in which WebKit's script engine releases what it
// holds. Run under the sanitizers this is where mixed-up engine memory shows.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "harness.hpp"

namespace borvix::shell::test {
namespace {

constexpr int kRounds = 40;
// What one round answers: six echoes, a worker's answer, a refusal of our
// own, the label and a refusal by the access list.
constexpr int kCallsPerRound = 10;

GtkWindow* toplevel_titled(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l && !found; l = l->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0) found = GTK_WINDOW(l->data);
  g_list_free(all);
  return found;
}

struct Load {
  Harness h;
  AppHandle* app = nullptr;
  int ticks = 0;
  std::vector<Resolver> owed;  // "late" calls not answered yet, main thread only
  std::vector<std::thread> answerers;
  std::map<std::string, int> plans;
  bool holding = false;  // late calls wait for the quiet instead of the next tick
  int settings_late = 0;
  std::vector<std::pair<std::string, int>> late_seen;

  // Answers what is owed from another thread, as a task of the app would.
  void answer_owed() {
    if (owed.empty()) return;
    answerers.emplace_back([batch = std::move(owed)] {
      for (const auto& r : batch) r.resolve({{"late", true}, {"text", "answered \u00e9 late"}});
    });
    owed.clear();
  }

  ~Load() {
    for (auto& t : answerers) t.join();
  }
};

TEST(ShellBridgeLoad, CallsThroughPagesThatComeAndGoThenQuiet) {
  Load load;
  Harness& h = load.h;
  auto b = h.builder();
  b.windows({window("panel", "busy.html", "panel"), window("settings", "busy.html", "settings"),
             window("welcome", "busy.html", "welcome")});
  guint ticker = 0;
  h.intercept = [&](AppHandle& app, InvokeRequest& request) {
    if (request.command == "plan") {
      int loads = load.plans[request.window_label]++;
      // The panel reloads once halfway, leaving its late calls behind.
      bool reload = request.window_label == "panel" && loads == 0;
      request.resolver.resolve({{"rounds", kRounds}, {"reload", reload}});
      if (!ticker) {
        load.app = &app;
        ticker = g_timeout_add(
            30, +[](gpointer p) -> gboolean {
              auto* l = static_cast<Load*>(p);
              if (l->holding) return G_SOURCE_CONTINUE;
              l->answer_owed();
              // Events go out between the answers, as the app's do.
              const int n = l->ticks++;
              l->app->emit("test://tick", {{"n", n}, {"text", "tick " + std::to_string(n) + " \u00e9"}});
              return G_SOURCE_CONTINUE;
            },
            &load);
      }
      return true;
    }
    if (request.command == "late") {
      load.owed.push_back(request.resolver);
      // Closed with this call and others still unanswered.
      if (request.window_label == "settings" && ++load.settings_late == kRounds / 2) {
        if (GtkWindow* w = toplevel_titled("settings")) gtk_widget_destroy(GTK_WIDGET(w));
      }
      return true;
    }
    if (request.command == "late_seen") {
      load.late_seen.emplace_back(request.window_label, request.args.value("round", -1));
      request.resolver.resolve(nullptr);
      return true;
    }
    (void)app;
    return false;
  };
  int done = 0;
  h.on_report = [&](AppHandle& app, const Report& r) {
    if (r.command != "busy_done" && r.command != "busy_failed") return;
    // From the first page done on, late calls are answered only after a quiet
    // longer than the engine keeps its shared context; then the app idles once
    // more and ends.
    load.holding = true;
    if (++done < 2) return;  // the panel and the welcome page; settings was closed
    g_timeout_add_seconds(
        12, +[](gpointer p) -> gboolean {
          static_cast<Load*>(p)->answer_owed();
          return G_SOURCE_REMOVE;
        },
        &load);
    g_timeout_add_seconds(
        24, +[](gpointer p) -> gboolean {
          static_cast<AppHandle*>(p)->request_exit(0);
          return G_SOURCE_REMOVE;
        },
        &app);
  };
  const int code = h.run(b, std::chrono::seconds(120));
  if (ticker) g_source_remove(ticker);
  ASSERT_EQ(code, 0);
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(h.count("busy_failed"), 0u) << (h.find("busy_failed") ? h.find("busy_failed")->args.dump() : "");
  ASSERT_EQ(h.count("busy_done"), 2u);
  for (const auto& r : h.reports) {
    if (r.command == "busy_done") {
      EXPECT_EQ(r.args["answered"], kRounds * kCallsPerRound) << r.label;
    }
  }
  EXPECT_EQ(load.plans["panel"], 2);
  // Answers made after the quiet still reach the pages that asked: each
  // page's last late call, made after its rounds.
  for (const char* label : {"panel", "welcome"}) {
    bool last_seen = false;
    for (const auto& [l, round] : load.late_seen) last_seen |= l == label && round == kRounds;
    EXPECT_TRUE(last_seen) << label;
  }
}

}  // namespace
}  // namespace borvix::shell::test
