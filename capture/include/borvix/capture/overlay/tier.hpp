#pragma once
// The model tier chosen in the overlay's pill and menu.
#include <cstdint>
#include <string_view>

namespace borvix::capture {

enum class Tier : std::uint8_t { Fast = 0, Best = 1 };

inline std::string_view tier_label(Tier t) { return t == Tier::Best ? "Best" : "Fast"; }
inline std::string_view tier_credit_label(Tier t) { return t == Tier::Best ? "20 credits" : "1 credit"; }

}  // namespace borvix::capture
