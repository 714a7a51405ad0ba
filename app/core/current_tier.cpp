/*
 * Holds one mutex-guarded tier index that starts at Fast, and turns a tier name into such an index
 * without storing it.
 */
#include "app/core/current_tier.hpp"

#include <mutex>

#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {
std::mutex g_tier_mutex;
std::uint8_t g_tier = kTierFast;
}  // namespace

std::uint8_t current_tier() {
  std::lock_guard lock(g_tier_mutex);
  return g_tier;
}

// Stores the index unchecked; keeping it in range is the caller's part.
void store_current_tier(std::uint8_t tier) {
  std::lock_guard lock(g_tier_mutex);
  g_tier = tier;
}

std::optional<std::uint8_t> parse_tier(std::string_view name) {
  if (text::equals_ascii_ci(name, "fast")) return kTierFast;
  if (text::equals_ascii_ci(name, "best")) return kTierBest;
  return std::nullopt;
}

}  // namespace borvix::app
