#pragma once
// What the settings files of appearance mean: their bounds, defaults and
// reading rules. Every read goes to the file; nothing is cached.
#include <array>
#include <cstdint>

namespace borvix::app {

inline constexpr std::uint8_t kMinStreamSpeed = 1;
inline constexpr std::uint8_t kMaxStreamSpeed = 10;
inline constexpr unsigned kStreamCharsPerStop = 25;  // STREAM_CHARS_PER_STOP
inline constexpr std::uint8_t kMaxTransparency = 50;
inline constexpr std::uint8_t kDefaultTransparency = 3;
inline constexpr std::uint8_t kMinUiScale = 50;   // MIN_UI_SCALE
inline constexpr std::uint8_t kMaxUiScale = 200;  // MAX_UI_SCALE
inline constexpr int kUiScaleStep = 10;           // UI_SCALE_STEP

// "stream-speed": 1..10; missing or unparsable 10; 0 reads 1.
std::uint8_t clamp_stream_speed(std::uint8_t stop);
std::uint8_t load_stream_speed();
// Characters a second for a stop: stop x 25 below 10, 0 (no pacing) at 10.
unsigned stream_rate(std::uint8_t stop);
// The rates of stops 1 to 10.
std::array<unsigned, kMaxStreamSpeed> stream_speed_rates();

// "transparency": 0..50; missing or unparsable 3.
std::uint8_t clamp_transparency(std::uint8_t percent);
std::uint8_t load_transparency();

// "ui-scale": 50..200; missing or unparsable (above 255 too) 100.
std::uint8_t clamp_ui_scale(std::uint8_t percent);
std::uint8_t load_ui_scale();

}  // namespace borvix::app
