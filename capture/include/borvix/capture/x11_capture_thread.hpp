#pragma once
// The X11 capture thread: its own Xlib connection, an event loop woken through
// an eventfd, the hotkey grab, the worker on a connection of its own. The
// overlay comes from a factory the executable installs before the thread starts.
#include <functional>
#include <memory>

#include "borvix/capture/capture_thread_state.hpp"

struct _XDisplay;  // Xlib's Display

namespace borvix::capture {

// Builds the overlay on the capture thread's connection once the displays are
// known (`state.displays`). Called on the capture thread.
using X11OverlayFactory = std::function<Result<std::unique_ptr<OverlayController>, CaptureError>(
    _XDisplay* display, CaptureThreadState& state)>;

// Installed once, before `start_capture_thread`; without one the first start
// fails with an overlay graphics-device error.
void set_x11_overlay_factory(X11OverlayFactory factory);

// The thread body that `start_capture_thread` runs; tests run it with their own factory.
void run_x11_capture_thread(Receiver<CaptureThreadSettings> settings, OutcomeSender outcomes,
                            X11OverlayFactory factory);

}  // namespace borvix::capture
