// Opening and rebuilding one display's shared-memory session, with the
// exponential back-off that paces rebuilds from the idle loop.
#include <algorithm>

#include "borvix/capture/worker.hpp"

namespace borvix::capture {

namespace {
// Waits between idle rebuilds run 1, 2, 4, 8 and then 16 seconds, where they stay.
constexpr std::chrono::milliseconds kFirstBackoff{1000};
constexpr std::chrono::milliseconds kMaxBackoff{16000};

// finish_captured_frame counts four bytes per pixel, so a grabber of another format is refused
// before it enters a session.
Result<void, CaptureError> check_format(const ScreenGrabber& grabber, std::uint32_t display_id) {
  const std::string format = grabber.format_name();
  if (format != "Bgra8") return make_unexpected(CaptureError::unsupported_format(display_id, format));
  return {};
}

void advance_backoff(CaptureSession& session, const Clock& clock) {
  // The wait is measured from this failure, not from the first one.
  session.last_failure = clock.now();
  if (!session.backoff) {
    session.backoff = kFirstBackoff;
  } else {
    session.backoff = std::min(*session.backoff * 2, kMaxBackoff);
  }
}
}  // namespace

// The session is put together only once the grabber has opened with the right format, so a failure
// leaves nothing behind and starts no back-off.
Result<CaptureSession, CaptureError> open_capture_session(const CaptureDisplay& display, CaptureBackend& backend,
                                                          std::chrono::milliseconds) {
  auto grabber = backend.open_grabber(display);
  if (!grabber) return make_unexpected(CaptureError::from_shm(std::move(grabber.error())));
  if (auto ok = check_format(**grabber, display.info.id); !ok) return make_unexpected(std::move(ok.error()));
  CaptureSession session;
  session.display = display.info;
  session.monitor = display.monitor;
  session.grabber = std::move(*grabber);
  return session;
}

// On success the session has a working grabber and no back-off. On failure it has no grabber and a
// longer wait, and stays usable for a later attempt.
Result<void, CaptureError> rebuild_session(CaptureSession& session, CaptureBackend& backend, const Clock& clock) {
  // The monitor may have moved or changed mode: take its current record.
  if (auto displays = backend.enumerate_displays()) {
    // If the enumeration fails or no longer lists the display, the old record is kept and opening
    // is tried with it.
    for (const auto& d : *displays) {
      if (d.info.id == session.display.id) {
        session.display = d.info;
        session.monitor = d.monitor;
        break;
      }
    }
  }
  // The old grabber is let go before a new one is opened, so the two never exist side by side.
  session.grabber.reset();
  CaptureDisplay current{{}, session.display, session.monitor};
  auto grabber = backend.open_grabber(current);
  if (!grabber) {
    advance_backoff(session, clock);
    return make_unexpected(CaptureError::from_shm(std::move(grabber.error())));
  }
  if (auto ok = check_format(**grabber, session.display.id); !ok) {
    advance_backoff(session, clock);
    return make_unexpected(std::move(ok.error()));
  }
  session.grabber = std::move(*grabber);
  // The next failure starts again at one second.
  session.backoff.reset();
  return {};
}

// Rebuilds only when the display's record or monitor differs from the one the session was opened
// with. A display missing from the list is no error here: the present grabber is kept.
Result<void, CaptureError> refresh_session_geometry(CaptureSession& session, CaptureBackend& backend,
                                                    const Clock& clock) {
  auto displays = backend.enumerate_displays();
  if (!displays) return {};  // keep the record we have; the grab will tell
  for (const auto& d : *displays) {
    if (d.info.id != session.display.id) continue;
    if (d.info == session.display && d.monitor == session.monitor) return {};
    return rebuild_session(session, backend, clock);
  }
  return {};
}

// Tries to revive a session that lost its grabber, at the pace of its back-off. After a second
// failure in a row the wait is 2000 ms: a tick 1500 ms later returns, one at 2000 ms rebuilds. The
// result can be ignored because rebuild_session records a failure in the session.
void idle_tick(CaptureSession& session, CaptureBackend& backend, const Clock& clock) {
  if (session.grabber) return;
  if (session.backoff) {
    const auto since = clock.now() - session.last_failure;
    if (since < *session.backoff) return;
  }
  (void)rebuild_session(session, backend, clock);
}

}  // namespace borvix::capture
