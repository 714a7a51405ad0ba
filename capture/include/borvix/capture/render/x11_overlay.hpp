#pragma once
// The X11 backend of the overlay renderer: one override-redirect window per
// display on the capture thread's own Xlib connection, each with an EGL
// window surface, all sharing one OpenGL 3.3 core context.
#include <cstdint>
#include <memory>

#include "borvix/capture/render/overlay_renderer.hpp"

struct _XDisplay;

namespace borvix::capture::render {

// How frames reach the windows: MIT-SHM puts of a read-back framebuffer (the
// default where the server offers MIT-SHM; several times faster on software
// GL), or EGL window surfaces and buffer swaps.
enum class X11Present : std::uint8_t { Auto, EglWindow };

// The connection must outlive the backend; its events (Expose, MapNotify,
// input) are the capture thread's to read.
Result<std::unique_ptr<OverlayBackend>, CaptureError> make_x11_overlay_backend(_XDisplay* display,
                                                                              X11Present present = X11Present::Auto);

// Whether BORVIX_EXCLUDE_OVERLAY_FROM_CAPTURE is present (also when empty).
// X11 has no way to keep a window out of another client's screenshots, so each
// window made meanwhile logs that the exclusion is unavailable, and nothing else.
bool overlay_capture_exclusion_requested();

}  // namespace borvix::capture::render
