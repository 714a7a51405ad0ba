// Ask speed:
//  - SubmissionToWire: from a submitted 1200x675 text screenshot (pixels in
//    hand) to the first byte of its request on the wire: encoding, opening the
//    conversation, starting the ask and sending. A relay between the client and
//    borvix-server timestamps the first byte it receives.
//  - DeltaToPanelEvent: from a delta's bytes leaving the response body to the
//    "borvix://delta" emit for it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ask/ask_stream.hpp"
#include "app/ask/conversation.hpp"
#include "app/signin/transport.hpp"
#include "borvix/client/answer_stream.hpp"
#include "borvix/client/picture.hpp"
#include "borvix/common/thread_pool.hpp"

// Measures an ask at its two ends, with fixed iteration counts and times that the benchmarks
// compute themselves. For the outgoing half, a child borvix-server sits behind an in-process
// loopback relay, and the service client is pointed at the relay, so request bytes pass through it
// before reaching the server. For the incoming half there is no network: a scripted body feeds the
// answer stream and a stub application handle records when panel events come out. Both halves open
// a live conversation first, because the ask and the stream are addressed by its id, and take it
// away at the end.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace borvix;

// An application handle that only timestamps panel events.
class TimingHandle final : public shell::AppHandle {
 public:
  // There are no windows behind this handle: lookups give null even for the two labels that
  // window_labels reports.
  shell::Window* get_window(std::string_view) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {"panel", "settings"}; }
  std::vector<shell::MonitorInfo> monitors() const override { return {}; }
  bool emit(std::string_view, const nlohmann::json&) override { return true; }
  bool emit_to(std::string_view, std::string_view event, const nlohmann::json&) override {
    // The clock is read before the event name is compared, so the comparison is not part of the
    // measured latency.
    auto now = Clock::now();
    if (event == "borvix://delta") delta_times.push_back(now);
    return true;
  }
  // Runs the function at once on the calling thread, which agrees with is_main_thread answering
  // true everywhere.
  bool run_on_main_thread(std::function<void()> f) override {
    f();
    return true;
  }
  bool is_main_thread() const override { return true; }
  void request_exit(int) override {}
  // One entry per delta event in emit order, without a lock. DeltaToPanelEvent reads it only after
  // stream_answer has returned.
  std::vector<Clock::time_point> delta_times;
};

// ---- borvix-server and the timing relay ----

struct Server {
  pid_t pid = -1;
  int port = 0;
  // Starts the server with its stdout on a pipe and takes the port from the first line it prints.
  // On failure the port stays 0 or whatever atoi makes of the line, so callers check for port <= 0
  // before using it.
  Server() {
    std::string exe = std::string(BORVIX_BINARY_DIR) + "/server/borvix-server";
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const char* argv[] = {exe.c_str(), "--port", "0", "--token", "bench-token", nullptr};
    if (::posix_spawn(&pid, exe.c_str(), &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The parent's write end has to be closed before this read. Otherwise a server that exits
    // without printing would leave the pipe open and fgets would wait forever instead of seeing
    // end of file.
    FILE* f = ::fdopen(out[0], "r");
    char line[64] = {};
    if (f && std::fgets(line, sizeof line, f)) port = std::atoi(line);
    if (f) std::fclose(f);
  }
  ~Server() {
    // The pid is -1 when the spawn failed, and kill with -1 would signal every process the user
    // may signal.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// The address is zeroed, so bind gets port 0 and the kernel picks a free one. getsockname then
// reads the choice back into the port argument.
int listen_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Forwards every connection to the server; notes when a client byte arrives
// while armed.
class Relay {
 public:
  explicit Relay(int target) : target_(target) {
    listen_fd_ = listen_loopback(port_);
    // The thread starts in the constructor body, when every member, including the mutex and
    // condition variable declared after it, is already initialised.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Relay() {
    // Set before the listener is shut down, so that pumps on idle connections also end at their
    // next poll timeout.
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    // The acceptor is the only thread that adds to pumps_, so it must have ended before the vector
    // is walked below.
    acceptor_.join();
    for (auto& t : pumps_) t.join();
  }
  int port() const { return port_; }
  // Drops the previous timestamp as well, or wait_first_byte would return at once with the time of
  // an earlier request.
  void arm() {
    std::lock_guard lock(mutex_);
    first_byte_.reset();
    armed_ = true;
  }
  Clock::time_point wait_first_byte() {
    std::unique_lock lock(mutex_);
    // The predicate looks at the stored time, so a byte that arrived before this call is not
    // missed. There is no timeout: without a client byte after arm this waits forever.
    cv_.wait(lock, [&] { return first_byte_.has_value(); });
    return *first_byte_;
  }

 private:
  void accept_loop() {
    while (!stop_) {
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      int s = connect_loopback(target_);
      if (s < 0) {
        ::close(c);
        continue;
      }
      pumps_.emplace_back([this, c, s] { pump(c, s); });
    }
  }
  // Copies bytes both ways for one connection and owns both sockets, closing them when either side
  // ends or the relay stops.
  void pump(int c, int s) {
    char buf[65536];
    pollfd fds[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
    while (!stop_) {
      // The 100 ms timeout bounds how long a quiet connection takes to notice stop_.
      if (::poll(fds, 2, 100) < 0) break;
      // Hang-ups and errors go through read too, which then returns 0 or less and ends the loop.
      // Testing POLLIN alone could spin on a closed socket.
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        {
          std::lock_guard lock(mutex_);
          // Disarming at the first byte keeps the later pieces of the same request from
          // overwriting its time. The time is taken before the bytes are forwarded, so the
          // server's work is not in it.
          if (armed_) {
            first_byte_ = Clock::now();
            armed_ = false;
            cv_.notify_all();
          }
        }
        if (::write(s, buf, static_cast<size_t>(n)) != n) break;
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::read(s, buf, sizeof buf);
        if (n <= 0) break;
        if (::write(c, buf, static_cast<size_t>(n)) != n) break;
      }
    }
    ::close(c);
    ::close(s);
  }

  int target_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool armed_ = false;
  std::optional<Clock::time_point> first_byte_;
};

// A 1200x675 screenshot of text: dark glyph strokes on a light page in lines.
std::vector<std::uint8_t> text_screenshot(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4, 0xF4);
  // A fixed seed gives the same pixels in every run, which keeps encode times and picture sizes
  // comparable.
  std::uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  // For a height of 675 the lines start at 20, 42 and so on up to 658, which makes 30. The 12 rows
  // of the last one end at 669, inside the picture.
  for (std::uint32_t line = 20; line + 14 < h; line += 22) {
    std::uint32_t x = 16;
    while (x + 10 < w - 16) {
      // A word has 3 to 10 glyphs, each 8 pixels wide with its gap.
      std::uint32_t word = 3 + rnd() % 8;
      for (std::uint32_t ch = 0; ch < word && x + 8 < w - 16; ++ch, x += 8) {
        std::uint32_t glyph = rnd();
        for (std::uint32_t gy = 0; gy < 12; ++gy) {
          for (std::uint32_t gx = 0; gx < 6; ++gx) {
            // The 72 pixels of a glyph take their bits from one random number, starting over after
            // 31 so that the shift stays below the width of the type.
            if ((glyph >> ((gy * 6 + gx) % 31)) & 1) {
              auto* p = &px[(static_cast<size_t>(line + gy) * w + x + gx) * 4];
              p[0] = 0x30;
              p[1] = 0x28;
              p[2] = 0x20;
            }
          }
        }
      }
      x += 8;
    }
  }
  return px;
}

void SubmissionToWire(benchmark::State& state) {
  // Locals are destroyed in reverse order, so the relay joins its threads while the server is
  // still running.
  Server server;
  if (server.port <= 0) {
    state.SkipWithError("borvix-server did not start");
    return;
  }
  Relay relay(server.port);
  client::ClientConfig config;
  config.base = "http://127.0.0.1:" + std::to_string(relay.port());
  config.token = "bench-token";
  app::install_service_client(*client::build_service_client(config));
  TimingHandle handle;
  const auto pixels = text_screenshot(1200, 675);
  double encode_total = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Armed before the clock starts and after the previous answer has ended, so the next client
    // byte belongs to this pass.
    relay.arm();
    auto t0 = Clock::now();
    auto image = client::make_bgra_image(pixels.data(), pixels.size(), 1200, 675);
    auto encoded = client::encode_capture(*image, client::EncodeSettings{});
    auto t_encoded = Clock::now();
    app::AskInput capture;
    capture.picture.assign(encoded->bytes.begin(), encoded->bytes.end());
    capture.content = app::AskContent{encoded->width, encoded->height, encoded->format};
    capture.model = app::ModelChoice::Fast;
    // Copied before capture is moved into the conversation. Only this copy carries the question
    // inside it; the conversation gets it as a separate argument.
    app::AskInput first = capture;
    first.question = std::string("what does this say?");
    auto opened = app::open_live_conversation(std::move(capture), first.question);
    app::spawn_ask(handle, std::move(first), opened.id);
    auto t1 = relay.wait_first_byte();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    encode_total += std::chrono::duration<double, std::milli>(t_encoded - t0).count();
    bytes = encoded->bytes.size();
    runtime().wait_idle();  // the answer streams to its end outside the timing
  }
  // A mean over all passes, while picture_KiB comes from the last pass, whose input pixels are the
  // same as in the others.
  state.counters["encode_ms"] = encode_total / static_cast<double>(state.iterations());
  state.counters["picture_KiB"] = static_cast<double>(bytes) / 1024.0;
  app::clear_service_client();
  (void)app::take_live_conversation();
}
BENCHMARK(SubmissionToWire)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A body that hands over one delta per read and remembers when.
class DeltaSource final : public client::ByteSource {
 public:
  // `handed` outlives the source, which the reader drops once the answer is done.
  DeltaSource(int deltas, std::vector<Clock::time_point>& handed) : handed_(handed), left_(deltas) {}
  // Hands out the deltas, then a single done event, then End for as long as it is asked. The time
  // is noted before the piece is built, so making its string counts toward the latency.
  client::BodyPiece next_piece(std::chrono::steady_clock::duration) override {
    if (left_ > 0) {
      --left_;
      handed_.push_back(Clock::now());
      return {client::BodyPiece::Status::Data, "data: {\"type\":\"delta\",\"text\":\"Some **markdown** text, \"}\n\n", {}};
    }
    if (!done_sent_) {
      done_sent_ = true;
      return {client::BodyPiece::Status::Data,
              "data: {\"type\":\"done\",\"usage\":{\"input_tokens\":1,\"output_tokens\":1},\"credits_remaining\":1}\n\n",
              {}};
    }
    return {client::BodyPiece::Status::End, {}, {}};
  }

 private:
  std::vector<Clock::time_point>& handed_;
  int left_;
  bool done_sent_ = false;
};

void DeltaToPanelEvent(benchmark::State& state) {
  constexpr int kDeltas = 500;
  std::vector<double> latencies;
  for (auto _ : state) {
    TimingHandle handle;
    auto opened = app::open_live_conversation(app::AskInput{}, std::nullopt);
    // The i-th entry here is paired with the i-th entry of handle.delta_times, which relies on one
    // panel event per delta, in order.
    std::vector<Clock::time_point> handed;
    auto source = std::make_unique<DeltaSource>(kDeltas, handed);
    client::AnswerStreamOptions options;
    options.drain_runtime = nullptr;
    client::AnswerStream stream(std::move(source), Clock::now(), std::chrono::seconds(30), options);
    app::stream_answer(handle, stream, opened.id);
    double sum = 0;
    for (int i = 0; i < kDeltas; ++i) {
      double us = std::chrono::duration<double, std::micro>(handle.delta_times[i] - handed[i]).count();
      latencies.push_back(us);
      sum += us;
    }
    // The sum is in microseconds and the library wants seconds. A sum of 1000 over 500 deltas is 2
    // us each, reported as 0.000002.
    state.SetIterationTime(sum / kDeltas / 1e6);
  }
  std::sort(latencies.begin(), latencies.end());
  // 200 passes of 500 deltas give 100000 latencies, so this reads index 99000 of the sorted list.
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  state.counters["max_us"] = latencies.back();
  (void)app::take_live_conversation();
}
BENCHMARK(DeltaToPanelEvent)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
