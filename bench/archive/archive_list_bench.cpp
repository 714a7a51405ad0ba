// Listing and searching a full archive: every call reads all 200 records, so
// this is what a keystroke in the search box costs after its debounce.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/archive/archive_format.hpp"
#include "app/archive/archive_listing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace borvix::app;

constexpr int kRecords = 200;

std::string prose(std::mt19937& rng, std::size_t words) {
  static const char* kWords[] = {"the",    "screen",   "shows",    "a",        "graph",    "of",     "revenue",
                                 "over",   "time",     "Größe",    "function", "returns",  "value",  "when",
                                 "called", "with",     "argument", "étude",    "**bold**", "`code`", "matrix",
                                 "which",  "explains", "why",      "the",      "line",     "rises",  "sharply"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) out += (i % 17 == 0) ? "\n" : " ";
    out += kWords[pick(rng)];
  }
  return out;
}

// 200 conversations of three exchanges, answers of about 1.5 KB each.
class FullArchive {
 public:
  FullArchive() {
    dir_ = fs::temp_directory_path() / fmt::format("borvix-archive-bench-{}", std::random_device{}());
    fs::create_directories(dir_);
    std::mt19937 rng(7);
    for (int i = 0; i < kRecords; ++i) {
      Thread t;
      t.created_ms = 1700000000000ULL + static_cast<std::uint64_t>(i) * 1000;
      t.updated_ms = t.created_ms + 500;
      t.format = ImageFormat::Webp;
      t.width = 1200;
      t.height = 800;
      t.bytes = 117759;
      for (int k = 0; k < 3; ++k)
        t.turns.push_back(Turn{"what does " + prose(rng, 6) + "?", "## " + prose(rng, 220), "sig"});
      std::string id = fmt::format("{:016}-{:04x}", t.created_ms, i);
      fs::create_directories(dir_ / id);
      std::ofstream(dir_ / id / "thread.json", std::ios::binary) << serialize_thread(t);
    }
  }
  ~FullArchive() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

const FullArchive& archive() {
  static FullArchive a;
  return a;
}

void run(benchmark::State& state, std::optional<std::string> query) {
  const auto& dir = archive().dir();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto list = list_archive(dir, query, {}, 0);
    listed = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["listed"] = static_cast<double>(listed);
}

void BM_ListAll(benchmark::State& state) { run(state, std::nullopt); }
// Found in nearly every title: the cheapest search.
void BM_SearchTitleHit(benchmark::State& state) { run(state, "the"); }
// Found nowhere: every question and answer is folded and scanned.
void BM_SearchNoHit(benchmark::State& state) { run(state, "zebra"); }
// A non-ASCII query through full lower-casing, found only in the answers.
void BM_SearchUnicode(benchmark::State& state) { run(state, "ÉTUDE"); }

BENCHMARK(BM_ListAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTitleHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchUnicode)->Unit(benchmark::kMillisecond);

}  // namespace
