#pragma once
// How many more questions a conversation may take: a fixed limit of 11 turns
// per conversation, kept here, and the account's allowances as the service
// last reported them, only shown.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "borvix/client/documents.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr std::uint64_t kMaxTurns = 11;

struct FollowUpAllowance {
  std::optional<std::uint32_t> follow_ups_per_capture;
  std::optional<client::WeeklyFollowUps> follow_ups_this_week;
  friend bool operator==(const FollowUpAllowance&, const FollowUpAllowance&) = default;
};

// {"asksLeft": n, "limitedBy": "thread" | "week" | "plan"}; `now` in Unix seconds.
nlohmann::json asks_left_payload(std::uint64_t turns, const FollowUpAllowance& allowance, std::uint64_t now);

// Stores a report that carries follow_ups_per_capture; when it changed, tells
// a settled panel and the archive list.
void record_follow_up_allowance(shell::AppHandle& app, std::optional<std::uint32_t> follow_ups_per_capture,
                                std::optional<client::WeeklyFollowUps> follow_ups_this_week);
FollowUpAllowance follow_up_allowance();
void clear_follow_up_allowance();

// The end of every ask that reached its end: settles its conversation (only
// while it is still the open one) and emits "borvix://asks-left".
void finish_ask(shell::AppHandle& app, std::uint64_t id);

}  // namespace borvix::app
