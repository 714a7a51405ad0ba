// The capture thread's loop on X11: wake on the X connection or the eventfd,
// run the inbox, hand X events to the hotkey counter and the overlay, draw.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "borvix/capture/capture_thread_logic.hpp"
#include "borvix/capture/x11_capture_thread.hpp"
#include "borvix/common/thread_pool.hpp"
#include "x11/eventfd_waker.hpp"
#include "x11/x11_hotkey.hpp"
#include "x11/xcb_capture_backend.hpp"
#include "x11/xcb_displays.hpp"

namespace borvix::capture {

namespace {

struct FactorySlot {
  std::mutex mutex;
  X11OverlayFactory factory;
};
FactorySlot& factory_slot() {
  static FactorySlot slot;
  return slot;
}

// The worker thread's entry: owns its configuration and its own X connection.
void* run_worker(void* arg) {
  std::unique_ptr<CaptureWorkerConfig> config(static_cast<CaptureWorkerConfig*>(arg));
  set_thread_name("borvix-capture");
  auto backend = x11::XcbCaptureBackend::connect();
  if (!backend) return nullptr;  // the closed report channel tells the capture thread
  capture_worker_loop(std::move(*config), **backend);
  return nullptr;
}

class X11Platform final : public CaptureThreadPlatform {
 public:
  X11Platform(Display* dpy, X11OverlayFactory factory)
      : dpy_(dpy), conn_(XGetXCBConnection(dpy)), hotkeys_(dpy), factory_(std::move(factory)) {}

  std::optional<std::uint32_t> display_under_pointer() override {
    auto* reply = xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, DefaultRootWindow(dpy_)), nullptr);
    if (!reply) return std::nullopt;
    const std::int32_t x = reply->root_x, y = reply->root_y;
    std::free(reply);
    auto displays = enumerate_displays();
    if (!displays) return std::nullopt;
    return x11::display_nearest(*displays, x, y);
  }
  Result<std::vector<CaptureDisplay>, CaptureError> enumerate_displays() override {
    return x11::enumerate_xcb_displays(conn_, DefaultRootWindow(dpy_));
  }
  TextResult<void> start_worker(CaptureWorkerConfig config) override {
    auto owned = std::make_unique<CaptureWorkerConfig>(std::move(config));
    pthread_attr_t attrs;
    pthread_attr_init(&attrs);
    pthread_attr_setstacksize(&attrs, 2u << 20);
    pthread_attr_setdetachstate(&attrs, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attrs, &run_worker, owned.get());
    pthread_attr_destroy(&attrs);
    if (rc != 0) return fail(std::strerror(rc));
    owned.release();  // the thread owns it now
    return {};
  }
  Result<std::unique_ptr<OverlayController>, CaptureError> build_overlay(CaptureThreadState& state) override {
    if (!factory_) {
      return make_unexpected(
          CaptureError::with_text(CaptureErrorKind::OverlayDevice, "no overlay renderer is installed"));
    }
    return factory_(dpy_, state);
  }
  HotkeyGrabber& hotkey_grabber() override { return hotkeys_; }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  // Key events then come reported on the root window; the overlay takes them
  // as its own once shown, and moves the grab to its window.
  void hold_keyboard() override {
    release_at_key_up_ = false;
    XGrabKeyboard(dpy_, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(dpy_);
  }
  void release_keyboard() override {
    // Let go only once the hotkey's own release has been read: let go while
    // it is down and its release goes elsewhere, so the next press would pass
    // for the same key still held.
    release_at_key_up_ = true;
    after_event();
  }
  // Each X event once the hotkey has seen it.
  void after_event() {
    if (release_at_key_up_ && !hotkeys_.key_down()) {
      release_at_key_up_ = false;
      XUngrabKeyboard(dpy_, CurrentTime);
      XFlush(dpy_);
    }
  }

  x11::X11HotkeyGrabber& x_hotkeys() { return hotkeys_; }

 private:
  Display* dpy_;
  xcb_connection_t* conn_;
  x11::X11HotkeyGrabber hotkeys_;
  X11OverlayFactory factory_;
  bool release_at_key_up_ = false;
};

// Reads every queued X event: hotkey presses are counted, the rest go to the
// overlay, except the bound combination, which does nothing there.
void pump_x_events(Display* dpy, X11Platform& platform, CaptureThreadState& state) {
  using KeyRole = x11::X11HotkeyGrabber::KeyRole;
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    const KeyRole role = platform.x_hotkeys().classify(event);
    platform.after_event();
    if (role == KeyRole::Press) hotkey_presses().count();
    if (role != KeyRole::Other) continue;
    if (state.overlay) state.overlay->handle_x_event(event);
  }
}

}  // namespace

void set_x11_overlay_factory(X11OverlayFactory factory) {
  auto& slot = factory_slot();
  std::lock_guard lock(slot.mutex);
  slot.factory = std::move(factory);
}

void run_x11_capture_thread(Receiver<CaptureThreadSettings> settings, OutcomeSender outcomes,
                            X11OverlayFactory factory) {
  CaptureThreadState state;
  state.outcomes = std::move(outcomes);
  state.settings_receiver = std::move(settings);

  Display* dpy = XOpenDisplay(nullptr);
  auto waker = std::make_shared<x11::EventFdWaker>();
  if (!dpy || !waker->valid()) {
    if (dpy) XCloseDisplay(dpy);
    send_outcome(
        state.outcomes,
        out::OverlayFailed{message(CaptureError::with_text(CaptureErrorKind::X11, "cannot open the display"))});
    return;
  }
  {
    auto platform = std::make_unique<X11Platform>(dpy, std::move(factory));
    capture_inbox().publish_waker(waker);

    if (first_start(state, *platform)) {
      const int x_fd = ConnectionNumber(dpy);
      for (;;) {
        run_commands(state, *platform, capture_inbox().take_all());
        drain_presses(state, *platform, hotkey_presses());
        run_pending_capture_now(state, *platform);
        pump_x_events(dpy, *platform, state);
        // A press read just now is served at once rather than after the next wake-up.
        if (hotkey_presses().pending() > 0) continue;
        if (state.overlay) state.overlay->about_to_wait();
        XFlush(dpy);
        if (XPending(dpy) > 0) continue;
        pollfd fds[2] = {{x_fd, POLLIN, 0}, {waker->fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
          state.startup_failure = message(CaptureError::with_text(CaptureErrorKind::X11, "the event loop cannot wait"));
          break;
        }
        if (fds[1].revents & POLLIN) waker->drain();
        if (fds[0].revents & (POLLERR | POLLHUP)) {
          state.startup_failure = message(CaptureError::with_text(CaptureErrorKind::X11, "the X connection was lost"));
          break;
        }
      }
    }
    waker->close_loop();
    // The overlay and its windows go before the connection; the hotkey is released with the platform.
    state.overlay.reset();
    platform->hotkey_grabber().release();
    report_startup_failure(state);
    state.worker.reset();
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
}

TextResult<void> start_capture_thread() {
  X11OverlayFactory factory;
  {
    auto& slot = factory_slot();
    std::lock_guard lock(slot.mutex);
    factory = slot.factory;
  }
  return start_capture_thread_with(
      [factory = std::move(factory)](Receiver<CaptureThreadSettings> settings, OutcomeSender outcomes) {
        run_x11_capture_thread(std::move(settings), std::move(outcomes), factory);
      });
}

}  // namespace borvix::capture
