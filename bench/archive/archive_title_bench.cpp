// The title of a conversation whose first answer line is long and full of
// inline marks, with markers of every kind left open near its start: what
// every listing and every search keystroke pays for such an entry.
#include <benchmark/benchmark.h>

#include <string>

#include "app/archive/archive_text.hpp"

namespace {

std::string marked_line(std::size_t bytes) {
  std::string line = "` ~~ __ ** * _ open: ";
  for (std::size_t i = 0; line.size() < bytes; ++i) line += (i % 2 ? "*em* " : "**strong** and _x_ ");
  return line;
}

void BM_TitleOfLongLine(benchmark::State& state) {
  const std::string answer = marked_line(static_cast<std::size_t>(state.range(0)) * 1024) + "\nmore";
  for (auto _ : state) benchmark::DoNotOptimize(borvix::app::archive_title(answer));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(answer.size()));
}

BENCHMARK(BM_TitleOfLongLine)->Arg(70)->Arg(140)->Unit(benchmark::kMillisecond);

}  // namespace
