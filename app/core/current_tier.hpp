#pragma once
// CURRENT_TIER: the model tier of the next captures, as an index: 0 Fast,
// 1 Balanced, 2 Best. 0 until setup stores the initial tier; `set_tier`
// changes it. A follow-up keeps the tier of its capture.
#include <cstdint>
#include <optional>
#include <string_view>

namespace borvix::app {

inline constexpr std::uint8_t kTierFast = 0;
inline constexpr std::uint8_t kTierBest = 2;

std::uint8_t current_tier();
void store_current_tier(std::uint8_t tier);

// "fast" gives 0 and "best" gives 2, in any letter case and untrimmed;
// anything else ("balanced" too) gives none.
std::optional<std::uint8_t> parse_tier(std::string_view name);

}  // namespace borvix::app
