/*
 * Helpers for display lists: a stable id hashed from the name, an ordering, and conversions for
 * rotation and frame size.
 */
#include "borvix/capture/display.hpp"

#include <algorithm>

#include "borvix/common/hash.hpp"

namespace borvix::capture {

std::uint32_t display_id_for_name(std::string_view name) { return fnv1a32(name); }

// Puts primary displays first, then orders left to right and top to bottom. Displays that tie keep
// their incoming order.
void sort_displays(std::vector<CaptureDisplay>& displays) {
  std::stable_sort(displays.begin(), displays.end(), [](const CaptureDisplay& a, const CaptureDisplay& b) {
    if (a.info.primary != b.info.primary) return a.info.primary;
    if (a.info.x != b.info.x) return a.info.x < b.info.x;
    return a.info.y < b.info.y;
  });
}

std::vector<DisplayInfo> display_infos(const std::vector<CaptureDisplay>& displays) {
  std::vector<DisplayInfo> out;
  out.reserve(displays.size());
  for (const auto& d : displays) out.push_back(d.info);
  return out;
}

std::string rotation_degrees_text(std::uint8_t quarter_turns) {
  return std::to_string(static_cast<unsigned>(quarter_turns) * 90u) + "°";
}

PixelSize frame_pixel_size(const DisplayInfo& display) {
  // An odd orientation swaps the sides: 1920 by 1080 becomes 1080 by 1920.
  if (display.orientation % 2 == 1) return {display.height, display.width};
  return {display.width, display.height};
}

}  // namespace borvix::capture
