#pragma once
// Displays as the capture side sees them: one RandR monitor each, in physical
// pixels, identified by a hash of the monitor's name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace borvix::capture {

// The copyable record of one display that the capture thread, the worker's
// sessions and every captured frame carry.
struct DisplayInfo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;  // what our GTK windows draw at there (desktop_scale.hpp)
  std::uint32_t id = 0;
  std::uint8_t orientation = 0;  // quarter turns; X images are already upright, so always 0
  bool primary = false;
  bool operator==(const DisplayInfo&) const = default;
};

// One display as enumerated: its record plus the monitor's name and the
// backend's handle of it (the RandR monitor's name atom).
struct CaptureDisplay {
  std::string display_name;
  DisplayInfo info;
  std::uint64_t monitor = 0;
};

// FNV-1a 32 of the name's UTF-8 bytes: stable across runs for the same monitor name.
std::uint32_t display_id_for_name(std::string_view name);

// Stable sort: primary first, then by ascending x, then by ascending y.
void sort_displays(std::vector<CaptureDisplay>& displays);

std::vector<DisplayInfo> display_infos(const std::vector<CaptureDisplay>& displays);

// "0°", "90°", "180°", "270°".
std::string rotation_degrees_text(std::uint8_t quarter_turns);

// A frame's size in pixels: the display's size, sides swapped for odd orientations.
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};
PixelSize frame_pixel_size(const DisplayInfo& display);

}  // namespace borvix::capture
