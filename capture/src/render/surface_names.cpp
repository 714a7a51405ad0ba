/*
 * Gives acquire statuses and surface formats fixed text for messages, and numbers surfaces from
 * one process-wide counter.
 */
#include "borvix/capture/render/surface.hpp"

#include <atomic>

namespace borvix::capture::render {

std::string_view acquire_status_name(AcquireStatus s) {
  switch (s) {
    case AcquireStatus::Acquired: return "Success";
    case AcquireStatus::Suboptimal: return "Suboptimal";
    case AcquireStatus::Timeout: return "Timeout";
    case AcquireStatus::Occluded: return "Occluded";
    case AcquireStatus::Outdated: return "Outdated";
    case AcquireStatus::Lost: return "Lost";
    case AcquireStatus::Validation: return "Validation";
  }
  // Reached only by a value outside the enumerators above, so the caller still gets a printable
  // name.
  return "Validation";
}

std::string_view surface_format_name(SurfaceFormat f) {
  switch (f) {
    case SurfaceFormat::Bgra8Unorm: return "Bgra8Unorm";
    case SurfaceFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case SurfaceFormat::Rgba8Unorm: return "Rgba8Unorm";
    case SurfaceFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case SurfaceFormat::Rgb10a2Unorm: return "Rgb10a2Unorm";
  }
  return "Bgra8Unorm";
}

std::uint64_t next_surface_generation() {
  // Counting starts at 1. Relaxed order is enough, because the atomic increment alone keeps the
  // numbers distinct across threads.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace borvix::capture::render
