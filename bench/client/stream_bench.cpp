// Answer-stream parsing throughput over an in-memory body in 16 KiB pieces.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>

#include "borvix/client/answer_stream.hpp"

using namespace borvix::client;

namespace {
class MemorySource final : public ByteSource {
 public:
  MemorySource(const std::string& body, std::size_t piece) : body_(body), piece_(piece) {}
  BodyPiece next_piece(std::chrono::steady_clock::duration) override {
    if (at_ >= body_.size()) return {BodyPiece::Status::End, {}, {}};
    BodyPiece p{BodyPiece::Status::Data, body_.substr(at_, piece_), {}};
    at_ += piece_;
    return p;
  }

 private:
  const std::string& body_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

const std::string& body(std::size_t delta_bytes) {
  static std::map<std::size_t, std::string> cache;
  auto it = cache.find(delta_bytes);
  if (it != cache.end()) return it->second;
  std::string text;
  for (std::size_t i = 0; text.size() < delta_bytes; ++i) text += "word\\n ";
  text.resize(delta_bytes);
  if (text.back() == '\\') text.back() = 'x';
  std::string out = "data: {\"type\":\"started\",\"request_id\":\"r\",\"model\":\"m\"}\n\n";
  while (out.size() < (32u << 20)) out += "data: {\"type\":\"delta\",\"text\":\"" + text + "\"}\n\n";
  out += "data: {\"type\":\"done\",\"usage\":{\"input_tokens\":1,\"output_tokens\":2},\"credits_remaining\":3}\n\n";
  return cache.emplace(delta_bytes, std::move(out)).first->second;
}

void BM_StreamParse(benchmark::State& state) {
  const std::string& b = body(std::size_t(state.range(0)));
  std::size_t events = 0;
  for (auto _ : state) {
    AnswerStream s(std::make_unique<MemorySource>(b, 16384), std::chrono::steady_clock::now(),
                   std::chrono::seconds(30), AnswerStreamOptions{});
    events = 0;
    while (auto e = s.next_event()) {
      if (!*e) {
        state.SkipWithError(message(e->error()).c_str());
        return;
      }
      ++events;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(b.size()));
  state.counters["events"] = double(events);
}
// Reads the one event of `body` over and over, expecting its refusal; the
// process's peak memory goes in "maxrss_mib" (meaningful when run alone).
void refuse_event(benchmark::State& state, const std::string& body, std::size_t piece) {
  for (auto _ : state) {
    AnswerStream s(std::make_unique<MemorySource>(body, piece), std::chrono::steady_clock::now(),
                   std::chrono::seconds(30), AnswerStreamOptions{});
    auto e = s.next_event();
    if (!e || *e) state.SkipWithError("the event was not refused");
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["maxrss_mib"] = double(usage.ru_maxrss) / 1024.0;
}

// One event nested 8,000,000 deep, inside the line bound: what it costs a
// reader to refuse it.
void BM_DeeplyNestedEvent(benchmark::State& state) {
  refuse_event(state, "data: {\"type\":\"ping\",\"x\":" + std::string(8'000'000, '[') + "\n\n", 16384);
}

// One refused event just under the line bound made of many small values: a
// flat list of empty objects (0), or groups of arrays nested to the depth
// limit side by side (1). What refusing it costs in time and memory.
std::string wide_event(int shape) {
  const std::size_t limit = kMaxStreamLine - 64;
  std::string group = shape == 0 ? "{}" : std::string(126, '[') + std::string(126, ']');
  std::string event = "{\"type\":\"delta\",\"text\":[" + group;
  while (event.size() + group.size() + 3 < limit) event += "," + group;
  return "data: " + event + "]}\n\n";
}

void BM_WideEvent(benchmark::State& state) { refuse_event(state, wide_event(int(state.range(0))), 1 << 20); }
}  // namespace

BENCHMARK(BM_DeeplyNestedEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Deltas of 24 bytes (what the stand-in sends), 200 bytes, and 4 KiB.
BENCHMARK(BM_StreamParse)->Arg(24)->Arg(200)->Arg(4096)->Unit(benchmark::kMillisecond);
