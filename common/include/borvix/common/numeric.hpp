#pragma once
#include <chrono>
#include <cmath>
#include <cstdint>

namespace borvix {

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3).
inline double round_half_away(double v) { return std::round(v); }

// Milliseconds since the Unix epoch; times before 1970 count as 0.
inline std::uint64_t unix_millis(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}
inline std::uint64_t unix_millis_now() { return unix_millis(std::chrono::system_clock::now()); }

// A replaceable clock, so timing rules are tested without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual std::chrono::system_clock::time_point wall() const = 0;
};
class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
};
const Clock& system_clock();

}  // namespace borvix
