/*
 * Picks and applies the configuration of an overlay surface, then takes single frames through
 * acquire, encode and present. Both entry points work on the abstract DrawSurface and keep no
 * state of their own, so the caller holds the applied configuration and passes it back for each
 * frame. Failures come back as OverlaySurface errors whose text starts with the display id.
 */
#include "render/surface_rules.hpp"

#include <algorithm>
#include <fmt/format.h>


namespace borvix::capture::render {
namespace {

bool offers(const std::vector<PresentMode>& modes, PresentMode m) {
  return std::find(modes.begin(), modes.end(), m) != modes.end();
}

CaptureError surface_error(std::string text) {
  return CaptureError::with_text(CaptureErrorKind::OverlaySurface, std::move(text));
}

// A negative difference is reported as zero, so timings never go below it.
std::chrono::nanoseconds since(std::chrono::steady_clock::time_point t) {
  auto d = std::chrono::steady_clock::now() - t;
  return d.count() < 0 ? std::chrono::nanoseconds(0) : std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

// Suboptimal counts as usable: the frame is drawn as it is, without reconfiguring.
bool usable(AcquireStatus s) { return s == AcquireStatus::Acquired || s == AcquireStatus::Suboptimal; }

}  // namespace

Result<SurfaceConfiguration, CaptureError> configure_overlay_surface(DrawSurface& surface, const DisplayInfo& display) {
  const SurfaceCapabilities caps = surface.capabilities();
  // Checked before anything is applied, so a surface without this format is left unconfigured and
  // the error lists what it does offer, such as [Rgba8Unorm, Rgb10a2Unorm].
  if (std::find(caps.formats.begin(), caps.formats.end(), SurfaceFormat::Bgra8Unorm) == caps.formats.end()) {
    std::string offered = "[";
    for (std::size_t i = 0; i < caps.formats.size(); ++i) {
      if (i > 0) offered += ", ";
      offered += surface_format_name(caps.formats[i]);
    }
    offered += "]";
    return tl::make_unexpected(surface_error(fmt::format("display {}: surface cannot present {}; it offers {}",
                                                         display.id, surface_format_name(SurfaceFormat::Bgra8Unorm),
                                                         offered)));
  }
  SurfaceConfiguration config;
  config.format = SurfaceFormat::Bgra8Unorm;
  config.width = display.width;
  config.height = display.height;
  // With Fifo and Mailbox offered, Mailbox wins; Fifo is what remains when neither of the other
  // two is there.
  config.present_mode = offers(caps.present_modes, PresentMode::Immediate) ? PresentMode::Immediate
                        : offers(caps.present_modes, PresentMode::Mailbox) ? PresentMode::Mailbox
                                                                           : PresentMode::Fifo;
  config.max_frame_latency = 1;
  config.opaque = true;
  std::string why;
  if (!surface.configure(config, why)) {
    return tl::make_unexpected(surface_error(fmt::format("display {}: {}", display.id, why)));
  }
  return config;
}

Result<DrawTiming, CaptureError> present_frame(DrawSurface& surface, const SurfaceConfiguration& stored,
                                               std::uint32_t display_id, const std::function<void()>& encode) {
  // Taken before the acquire, so the submit time includes waiting for the swapchain and any
  // reconfiguring as well as encode.
  const auto start = std::chrono::steady_clock::now();
  AcquireStatus status = surface.acquire();
  if (status == AcquireStatus::Outdated || status == AcquireStatus::Lost) {
    std::string ignored;
    // The outcome is dropped because the second acquire decides: if that is not usable either, the
    // frame fails with its status. Timeout, Occluded and Validation get no second try.
    surface.configure(stored, ignored);
    AcquireStatus second = surface.acquire();
    if (!usable(second)) {
      return tl::make_unexpected(surface_error(
          fmt::format("display {}: swapchain still {} after reconfigure", display_id, acquire_status_name(second))));
    }
  } else if (!usable(status)) {
    return tl::make_unexpected(
        surface_error(fmt::format("display {}: swapchain {}", display_id, acquire_status_name(status))));
  }

  encode();

  DrawTiming timing;
  timing.submit = since(start);
  const auto present_start = std::chrono::steady_clock::now();
  std::string why;
  const bool shown = surface.present(why);
  timing.present = since(present_start);
  if (!shown) {
    return tl::make_unexpected(surface_error(fmt::format("display {}: present failed: {}", display_id, why)));
  }
  return timing;
}

}  // namespace borvix::capture::render
