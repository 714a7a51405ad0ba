#pragma once
// The rules every overlay surface follows, whatever presents it: which
// configuration is applied, and how one frame is acquired, drawn and shown.
#include <cstdint>
#include <functional>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/capture/render/overlay_renderer.hpp"
#include "borvix/capture/render/surface.hpp"
#include "borvix/common/result.hpp"

namespace borvix::capture::render {

// Requires Bgra8Unorm; Immediate, else Mailbox, else Fifo; the display's size.
Result<SurfaceConfiguration, CaptureError> configure_overlay_surface(DrawSurface& surface, const DisplayInfo& display);

// Acquires (reconfiguring once with `stored` when outdated or lost), runs
// `encode` (which records and submits the frame's GL work) and presents.
Result<DrawTiming, CaptureError> present_frame(DrawSurface& surface, const SurfaceConfiguration& stored,
                                               std::uint32_t display_id, const std::function<void()>& encode);

}  // namespace borvix::capture::render
