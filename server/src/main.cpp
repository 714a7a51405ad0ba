// borvix-server: the local stand-in of the service for development and tests.
// It listens on loopback only and ends with the process that started it.
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "borvix/build_settings.hpp"
#include "server_state.hpp"

using namespace borvix::server;

namespace borvix::server {
bool read_script(const nlohmann::json& j, ScriptedResponse& out);
}

namespace {
constexpr int kDefaultPort = 47615;

// Set by the signal handler, read by the watcher thread: an atomic that needs
// no lock is both safe in a handler and seen across threads.
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void usage() {
  std::fprintf(
      stderr,
      "usage: borvix-server [--port N] [--parent-pid P] [--token T]... [--control] [--script FILE] [--updates DIR]\n"
      "  --port 0 picks a free port; the port is printed on the first line of standard output\n");
}

bool load_script(const char* path, ServerState& state) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  auto j = nlohmann::json::parse(s.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("responses") || !j["responses"].is_array()) return false;
  for (const auto& item : j["responses"]) {
    ScriptedResponse r;
    if (!read_script(item, r)) return false;
    state.add_script(std::move(r));
  }
  return true;
}

void on_signal(int) { g_signalled.store(true); }
}  // namespace

int main(int argc, char** argv) {
  // End with the parent: the kernel's signal when it dies, and a check for a
  // parent that was already gone before the signal was armed. A parent that
  // names itself (--parent-pid) may be gone before this line runs, too.
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--parent-pid") != 0) continue;
    parent = static_cast<pid_t>(std::atol(argv[i + 1]));
    if (parent <= 0) return usage(), 2;
  }
  if (getppid() != parent) return 0;

  ServerState state;
  int port = kDefaultPort;
  if (std::strlen(borvix::build::dev_token_raw) > 0) state.tokens.insert(borvix::build::dev_token_raw);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--port") {
      const char* v = value();
      if (!v) return usage(), 2;
      port = std::atoi(v);
    } else if (a == "--token") {
      const char* v = value();
      if (!v || !*v) return usage(), 2;
      state.tokens.insert(v);
    } else if (a == "--parent-pid") {
      if (!value()) return usage(), 2;  // read above
    } else if (a == "--control") {
      state.control_enabled = true;
    } else if (a == "--script") {
      const char* v = value();
      if (!v || !load_script(v, state)) {
        std::fprintf(stderr, "borvix-server: could not read the script %s\n", v ? v : "");
        return 2;
      }
    } else if (a == "--updates") {
      const char* v = value();
      if (!v) return usage(), 2;
      state.updates_dir = v;
    } else {
      usage();
      return 2;
    }
  }
  if (state.tokens.empty()) {
    std::fprintf(stderr, "borvix-server: no token would be accepted; pass --token\n");
    return 2;
  }

  httplib::Server server;
  server.set_payload_max_length(32u << 20);
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);  // events go out as they are written
  add_site_routes(server, state);
  add_account_routes(server, state);
  add_explain_routes(server, state);
  add_control_routes(server, state);

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "borvix-server: could not listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  state.port = bound;
  std::printf("%d\n", bound);
  std::fflush(stdout);
  std::fprintf(stderr, "borvix-server: listening on http://127.0.0.1:%d\n", bound);

  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::thread watch([&] {
    while (!state.stopping) {
      if (getppid() != parent || g_signalled.load()) {
        state.stopping = true;  // ends stalls in progress, so stop() need not wait them out
        server.stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  server.listen_after_bind();
  state.stopping = true;
  watch.join();
  return 0;
}
