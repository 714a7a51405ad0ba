// How long the command table takes to recognise a page call and answer it,
// and that recognising a name (hit or miss) allocates nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/core/command_table.hpp"
#include "app/core/core_commands.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// Counting replacements of the global allocation functions; GCC cannot see that
// they are a matched malloc/free pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace borvix;

app::CommandTable& table() {
  static app::CommandTable t = [] {
    app::CommandTable t;
    app::register_core_commands(t);
    t.add("settings_state", app::CommandMode::MainThread, [](app::CommandCall&) -> shell::InvokeAnswer {
      return nlohmann::json::object();
    });
    return t;
  }();
  return t;
}

void BM_LookupHit(benchmark::State& state) {
  auto& t = table();
  const std::string name = "set_panel_screenshottable";
  long before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(t.contains(name));
  state.counters["allocations"] = double(g_allocations.load() - before);
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State& state) {
  auto& t = table();
  const std::string name = "Dismiss";
  long before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(t.contains(name));
  state.counters["allocations"] = double(g_allocations.load() - before);
}
BENCHMARK(BM_LookupMiss);

// A whole main-thread call: request, argument reading, body, answer.
void BM_InvokeMainThreadCommand(benchmark::State& state) {
  auto& t = table();
  shell::FakeShell shell;
  int answered = 0;
  for (auto _ : state) {
    shell::InvokeRequest req{"settings_state", nlohmann::json::object(), "settings",
                             shell::Resolver("settings_state", [&](shell::InvokeAnswer) { ++answered; })};
    t.invoke(shell, req);
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_InvokeMainThreadCommand);

}  // namespace
