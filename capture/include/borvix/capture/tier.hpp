#pragma once
#include <cstdint>
#include <string_view>

namespace borvix::capture {

// The model tier of a capture: Fast costs 1 credit and is sent as "balanced",
// Best costs 20 and is sent as "best".
enum class Tier : std::uint8_t { Fast, Best };

constexpr std::string_view tier_label(Tier t) { return t == Tier::Best ? "Best" : "Fast"; }
constexpr int tier_credits(Tier t) { return t == Tier::Best ? 20 : 1; }

}  // namespace borvix::capture
