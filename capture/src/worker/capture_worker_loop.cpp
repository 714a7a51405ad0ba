/*
 * Runs the capture worker on one thread. It opens a session for each display, sends a single
 * startup report of what failed, then serves requests until the request channel closes. The
 * session map lives on this thread's stack and is handed to every capture and idle tick.
 */
#include <fmt/format.h>

#include "borvix/capture/worker.hpp"

namespace borvix::capture {

void capture_worker_loop(CaptureWorkerConfig config, CaptureBackend& backend, const Clock& clock) {
  SessionMap sessions;
  StartupReport report;
  auto displays = backend.enumerate_displays();
  if (!displays) {
    report.push_back({fmt::format("display enumeration failed: {}", message(displays.error())), 0});
  } else {
    for (const auto& display : *displays) {
      auto session = open_capture_session(display, backend, config.timings.acquire_timeout);
      if (!session) {
        report.push_back(
            {fmt::format("{}: shared-memory capture unavailable at startup ({}); will retry on first capture",
                         display.display_name, message(session.error())),
             display.info.id});
        continue;
      }
      sessions.insert_or_assign(display.info.id, std::move(*session));
    }
  }
  (void)config.warnings.send(std::move(report));
  // The report goes out even when empty; dropping the sender then tells the receiver nothing more
  // will follow.
  config.warnings.reset();

  for (;;) {
    std::optional<CaptureRequest> request;
    if (config.timings.warm_cache) {
      request = config.requests.recv_for(config.timings.idle_refresh);
      if (!request) {
        // An empty result means either a timeout or a closed channel, and only the latter may end
        // the loop.
        if (config.requests.closed()) break;
        for (auto& [id, session] : sessions) idle_tick(session, backend, clock);
        continue;
      }
    } else {
      request = config.requests.recv();
      if (!request) break;
    }
    capture_displays(sessions, std::move(*request), config.timings, backend, clock);
  }
}

}  // namespace borvix::capture
