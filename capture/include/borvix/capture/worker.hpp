#pragma once
// The capture worker ("borvix-capture"): one shared-memory session per display,
// rebuilt with an exponential back-off when it breaks, answering the capture
// thread's requests one at a time. Frames whose shared-memory grab fails in
// one of the fallback ways are taken again with XGetImage.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/capture/frame.hpp"
#include "borvix/common/channel.hpp"
#include "borvix/common/numeric.hpp"

namespace borvix::capture {

struct StartupWarning {
  std::string text;
  std::uint32_t display = 0;  // 0: concerns no single display
  bool operator==(const StartupWarning&) const = default;
};
using StartupReport = std::vector<StartupWarning>;

// One grab as the backend read it: rows of `stride` bytes, B,G,R,A with A = 255.
struct GrabbedImage {
  std::vector<std::uint8_t> pixels;
  std::uint64_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A display's live shared-memory image (the "duplication").
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // "Bgra8" is the only format the worker accepts.
  virtual std::string format_name() const = 0;
  // Reads the display's current contents. AccessLost asks for a rebuild.
  virtual Result<GrabbedImage, ShmError> grab(std::chrono::milliseconds timeout) = 0;
};

// What the worker needs of the platform.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual Result<std::vector<CaptureDisplay>, CaptureError> enumerate_displays() = 0;
  virtual Result<std::unique_ptr<ScreenGrabber>, ShmError> open_grabber(const CaptureDisplay& display) = 0;
  // The fallback: one plain read of the display's rectangle (XGetImage).
  virtual Result<GrabbedImage, CaptureError> fallback_grab(const DisplayInfo& display, std::uint64_t monitor) = 0;
};

struct CaptureWorkerTimings {
  std::chrono::milliseconds idle_refresh{50};
  std::chrono::milliseconds display_budget{120};
  std::chrono::milliseconds acquire_timeout{16};
  bool warm_cache = false;  // no idle refresh on X11: a grab always reads the current screen
};

struct CaptureWorkerConfig {
  Sender<StartupReport> warnings;
  Receiver<CaptureRequest> requests;
  CaptureWorkerTimings timings;
};

// One display's session.
struct CaptureSession {
  DisplayInfo display;
  std::uint64_t monitor = 0;
  std::unique_ptr<ScreenGrabber> grabber;  // absent after a failed rebuild
  std::chrono::steady_clock::time_point last_failure{};
  std::optional<std::chrono::milliseconds> backoff;  // absent when no rebuild failed since the last success
};
using SessionMap = std::unordered_map<std::uint32_t, CaptureSession>;

// The worker's whole life: start-up report, then requests until the channel closes.
void capture_worker_loop(CaptureWorkerConfig config, CaptureBackend& backend, const Clock& clock = system_clock());

// Opens a session; UnsupportedFormat or Shm on failure.
Result<CaptureSession, CaptureError> open_capture_session(const CaptureDisplay& display, CaptureBackend& backend,
                                                          std::chrono::milliseconds acquire_timeout);
// Re-creates a session's image; on failure advances the back-off (1 s, doubling, at most 16 s).
Result<void, CaptureError> rebuild_session(CaptureSession& session, CaptureBackend& backend, const Clock& clock);
// X gives no sign when a monitor moves or changes mode under a live image, so
// each request compares the session with the monitor's current record and
// rebuilds on a difference (or when the monitor is gone, fails on the grab).
Result<void, CaptureError> refresh_session_geometry(CaptureSession& session, CaptureBackend& backend,
                                                    const Clock& clock);
// An idle tick: rebuilds a broken session once its back-off has passed.
void idle_tick(CaptureSession& session, CaptureBackend& backend, const Clock& clock);
// Serves one request; sends exactly one reply.
void capture_displays(SessionMap& sessions, CaptureRequest request, const CaptureWorkerTimings& timings,
                      CaptureBackend& backend, const Clock& clock);

// The frame of a grab, checked against the display's size.
Result<CapturedFrame, CaptureError> finish_captured_frame(const DisplayInfo& display, GrabbedImage image);

}  // namespace borvix::capture
