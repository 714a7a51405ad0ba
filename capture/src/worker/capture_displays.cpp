// Serving one CaptureRequest on the worker thread: a shared-memory grab per
// display within its budget, XGetImage when the grab fails in a fallback way.
#include <limits>

#include "borvix/capture/worker.hpp"
#include "borvix/common/log.hpp"

namespace borvix::capture {

namespace {

// Stops at the maximum instead of wrapping to 0, so a reported count never starts over.
std::uint32_t saturating_inc(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

CaptureError mid_rebuild() { return CaptureError::from_shm(ShmError{ShmErrorKind::X11, "session is mid-rebuild"}); }

// The last resort for one display: a failure here is returned as it is, and the image passes the
// same size checks as a shared-memory grab.
Result<CapturedFrame, CaptureError> fallback(CaptureBackend& backend, const CaptureError& why,
                                             const DisplayInfo& display, std::uint64_t monitor) {
  logf("display {}: MIT-SHM capture failed ({}) — falling back to XGetImage", display.id, message(why));
  auto image = backend.fallback_grab(display, monitor);
  if (!image) return make_unexpected(std::move(image.error()));
  return finish_captured_frame(display, std::move(*image));
}

// Steps 4 to 7 for a display that has a session.
Result<CapturedFrame, CaptureError> grab_display(CaptureSession& session, const CaptureWorkerTimings& timings,
                                                 CaptureBackend& backend, const Clock& clock) {
  // Taken before the rebuild or refresh, so the time these need comes out of the display's budget.
  const auto start = clock.now();
  // A session has no grabber after a failed rebuild. A request then tries again at once, whatever
  // back-off is running; only idle_tick waits for that.
  if (!session.grabber) {
    if (auto rebuilt = rebuild_session(session, backend, clock); !rebuilt) return make_unexpected(rebuilt.error());
  } else if (auto refreshed = refresh_session_geometry(session, backend, clock); !refreshed) {
    return make_unexpected(refreshed.error());
  }
  const auto deadline = start + timings.display_budget;
  std::uint32_t attempts = 0, timeouts = 0, rebuilds = 0;
  // The deadline is tested only after a failed grab, so there is at least one attempt and the last
  // may overrun. With a 500 ms budget and grabs that time out after 200 ms each, the third failure
  // at 600 ms ends the loop.
  for (;;) {
    attempts = saturating_inc(attempts);
    if (!session.grabber) return make_unexpected(mid_rebuild());
    auto image = session.grabber->grab(timings.acquire_timeout);
    if (image) return finish_captured_frame(session.display, std::move(*image));
    if (image.error().kind == ShmErrorKind::AccessLost) {
      rebuilds = saturating_inc(rebuilds);
      // Lost access is retried on a new grabber within the same budget; if the rebuild itself
      // fails, the loop ends at once.
      if (auto rebuilt = rebuild_session(session, backend, clock); !rebuilt) return make_unexpected(rebuilt.error());
    } else if (image.error().kind == ShmErrorKind::Timeout) {
      timeouts = saturating_inc(timeouts);
    } else {
      // Errors other than lost access and timeout are not retried.
      return make_unexpected(CaptureError::from_shm(std::move(image.error())));
    }
    const auto now = clock.now();
    if (now >= deadline) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
      return make_unexpected(
          CaptureError::no_frame(session.display.id, static_cast<std::uint64_t>(waited), attempts, timeouts, rebuilds));
    }
  }
}

}  // namespace

// Turns a grabbed image into a frame only if its size, row length and byte count fit the display,
// in that order. Readers can then rely on stride times height bytes being present.
Result<CapturedFrame, CaptureError> finish_captured_frame(const DisplayInfo& display, GrabbedImage image) {
  const PixelSize expected = frame_pixel_size(display);
  if (image.width != expected.width || image.height != expected.height) {
    return make_unexpected(
        CaptureError::size_mismatch(display.id, image.width, image.height, expected.width, expected.height));
  }
  // Rows may be longer than their pixels but not shorter: a width of 1920 needs at least 7680
  // bytes.
  if (image.stride < 4ull * expected.width) {
    return make_unexpected(CaptureError::row_pitch(display.id, image.stride, expected.width));
  }
  const std::uint64_t needed = image.stride * expected.height;
  if (image.pixels.size() < needed) {
    return make_unexpected(
        CaptureError::short_frame(display.id, image.pixels.size(), expected.height, image.stride, needed));
  }
  // Can only shrink here, cutting bytes after the last row; padding inside the rows stays, which
  // is why the stride travels with the frame.
  image.pixels.resize(needed);
  return CapturedFrame{std::move(image.pixels), display, image.stride};
}

// Answers each request once, with either a frame for every display in the order asked or the first
// error that the fallback could not cover. An error discards the frames already grabbed.
void capture_displays(SessionMap& sessions, CaptureRequest request, const CaptureWorkerTimings& timings,
                      CaptureBackend& backend, const Clock& clock) {
  std::vector<CapturedFrame> frames;
  frames.reserve(request.display_ids.size());
  auto reply_error = [&](CaptureError e) { (void)request.reply.send(make_unexpected(std::move(e))); };

  for (std::uint32_t id : request.display_ids) {
    auto found = sessions.find(id);
    if (found == sessions.end()) {
      auto displays = backend.enumerate_displays();
      if (!displays) return reply_error(std::move(displays.error()));
      const CaptureDisplay* display = nullptr;
      for (const auto& d : *displays) {
        if (d.info.id == id) display = &d;
      }
      if (!display) return reply_error(CaptureError::no_such_display(id));
      auto opened = open_capture_session(*display, backend, timings.acquire_timeout);
      if (!opened) {
        if (!falls_back_to_xgetimage(opened.error())) return reply_error(std::move(opened.error()));
        // No session is stored on this path, so the next request for the display tries to open one
        // again.
        auto frame = fallback(backend, opened.error(), display->info, display->monitor);
        if (!frame) return reply_error(std::move(frame.error()));
        frames.push_back(std::move(*frame));
        continue;
      }
      found = sessions.insert_or_assign(id, std::move(*opened)).first;
    }

    CaptureSession& session = found->second;
    auto frame = grab_display(session, timings, backend, clock);
    if (frame) {
      frames.push_back(std::move(*frame));
      continue;
    }
    const CaptureError error = std::move(frame.error());
    // Copied because the erase below destroys the session, while the fallback still needs its
    // display and monitor.
    const DisplayInfo display = session.display;
    const std::uint64_t monitor = session.monitor;
    if (error.kind == CaptureErrorKind::UnsupportedFormat || error.kind == CaptureErrorKind::SizeMismatch) {
      // The next request enumerates again and opens the display in its current mode.
      sessions.erase(found);
    }
    // Dropping the session does not rule out the fallback; the error alone decides that.
    if (!falls_back_to_xgetimage(error)) return reply_error(error);
    auto fell_back = fallback(backend, error, display, monitor);
    if (!fell_back) return reply_error(std::move(fell_back.error()));
    frames.push_back(std::move(*fell_back));
  }
  (void)request.reply.send(std::move(frames));
}

}  // namespace borvix::capture
