/*
 * Reads the numeric appearance settings and brings them into range, so callers get a usable value
 * whatever the file holds. The loaders and the setters share the same clamps, which keeps a
 * hand-edited file and a page's request under one rule.
 */
#include "app/settings/settings_values.hpp"

#include <algorithm>

#include "app/core/settings_store.hpp"

namespace borvix::app {

std::uint8_t clamp_stream_speed(std::uint8_t stop) { return std::clamp(stop, kMinStreamSpeed, kMaxStreamSpeed); }

std::uint8_t load_stream_speed() {
  auto n = read_number("stream-speed");
  return n ? clamp_stream_speed(*n) : kMaxStreamSpeed;
}

// Clamping first makes 0 count as stop 1, rate 25, so the result 0 is left to mean the top stop
// alone.
unsigned stream_rate(std::uint8_t stop) {
  stop = clamp_stream_speed(stop);
  return stop >= kMaxStreamSpeed ? 0 : stop * kStreamCharsPerStop;
}

// Stop n sits at index n - 1: stop 3 is `rates[2]`, 75. The list runs from 25 to 225 and ends with
// 0.
std::array<unsigned, kMaxStreamSpeed> stream_speed_rates() {
  std::array<unsigned, kMaxStreamSpeed> rates{};
  for (std::uint8_t stop = kMinStreamSpeed; stop <= kMaxStreamSpeed; ++stop) rates[stop - 1] = stream_rate(stop);
  return rates;
}

// The type is unsigned, so the lower bound of 0 needs no check.
std::uint8_t clamp_transparency(std::uint8_t percent) { return std::min(percent, kMaxTransparency); }

std::uint8_t load_transparency() {
  auto n = read_number("transparency");
  return n ? clamp_transparency(*n) : kDefaultTransparency;
}

std::uint8_t clamp_ui_scale(std::uint8_t percent) { return std::clamp(percent, kMinUiScale, kMaxUiScale); }

std::uint8_t load_ui_scale() {
  auto n = read_number("ui-scale");
  return n ? clamp_ui_scale(*n) : std::uint8_t{100};
}

}  // namespace borvix::app
