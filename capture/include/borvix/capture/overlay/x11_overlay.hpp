#pragma once
// The selection overlay on X11: the renderer's windows on the capture thread's
// connection, keys and pointer through grabs, the prompt's clipboard and the
// picture copy through the same connection's selection owner. Its signature is
// X11OverlayFactory's, so the executable installs it with
// set_x11_overlay_factory(make_x11_overlay).
#include <memory>

#include "borvix/capture/capture_thread_state.hpp"
#include "borvix/capture/overlay_controller.hpp"

struct _XDisplay;

namespace borvix::capture {

class PictureClipboard;

Result<std::unique_ptr<OverlayController>, CaptureError> make_x11_overlay(_XDisplay* display, CaptureThreadState& state);

// The same with another picture clipboard (the panel's), when one is given.
Result<std::unique_ptr<OverlayController>, CaptureError> make_x11_overlay_with(
    _XDisplay* display, CaptureThreadState& state, std::shared_ptr<PictureClipboard> pictures);

}  // namespace borvix::capture
