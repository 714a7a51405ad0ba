/*
 * Works out how many questions a conversation can still take and tells the panel when that figure
 * changes. A report of the account's allowances goes through record_follow_up_allowance into one
 * mutex-guarded copy; finish_ask settles a conversation and sends the figure asks_left_payload
 * computes from that copy. The allowance lock and the conversation lock are taken one after the
 * other, never nested, and events go out with neither held.
 */
#include "app/ask/follow_up_allowance.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/archive/archive_writer.hpp"
#include "app/ask/conversation.hpp"
#include "app/ask/panel_events.hpp"

namespace borvix::app {

namespace {
std::mutex g_allowance_mutex;
FollowUpAllowance g_allowance;

std::uint64_t unix_seconds_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}
}  // namespace

nlohmann::json asks_left_payload(std::uint64_t turns, const FollowUpAllowance& allowance, std::uint64_t now) {
  std::uint64_t thread_left = turns > kMaxTurns ? 0 : kMaxTurns - turns;
  // The first question is not a follow-up, hence the + 1: an allowance of 3 caps the conversation
  // at 4 turns, so after 2 turns the plan leaves 2 and the thread 9. Clamping to kMaxTurns - 1
  // keeps the cap within 11.
  std::uint64_t cap = allowance.follow_ups_per_capture
                          ? std::min<std::uint64_t>(*allowance.follow_ups_per_capture, kMaxTurns - 1) + 1
                          : kMaxTurns;
  std::uint64_t plan_left = turns > cap ? 0 : cap - turns;
  std::uint64_t asks;
  const char* limited_by;
  const auto& weekly = allowance.follow_ups_this_week;
  // Once resets_at has passed, the stored weekly remainder is stale and is ignored.
  if (weekly && now < weekly->resets_at) {
    asks = std::min<std::uint64_t>(plan_left, weekly->remaining);
    // Ties go to the thread first, then to the week: 2 left by both plan and week, with 9 by the
    // thread, reports "week".
    if (asks == thread_left) {
      limited_by = "thread";
    } else if (plan_left < weekly->remaining) {
      limited_by = "plan";
    } else {
      limited_by = "week";
    }
  } else {
    asks = plan_left;
    limited_by = plan_left == thread_left ? "thread" : "plan";
  }
  return {{"asksLeft", asks}, {"limitedBy", limited_by}};
}

FollowUpAllowance follow_up_allowance() {
  std::lock_guard lock(g_allowance_mutex);
  return g_allowance;
}

void clear_follow_up_allowance() {
  std::lock_guard lock(g_allowance_mutex);
  g_allowance = FollowUpAllowance{};
}

void record_follow_up_allowance(shell::AppHandle& app, std::optional<std::uint32_t> follow_ups_per_capture,
                                std::optional<client::WeeklyFollowUps> follow_ups_this_week) {
  if (!follow_ups_per_capture) return;
  FollowUpAllowance fresh{follow_ups_per_capture, follow_ups_this_week};
  {
    std::lock_guard lock(g_allowance_mutex);
    if (g_allowance == fresh) return;
    g_allowance = fresh;
  }
  // A settled conversation shows its new figure now; one in flight gets it
  // from its own finish_ask.
  auto settled_turns = with_live_conversation([](std::optional<LiveConversation>& c) -> std::optional<std::uint64_t> {
    if (c && !c->in_flight) return c->turns.size();
    return std::nullopt;
  });
  if (settled_turns) emit_to_panel(app, "borvix://asks-left", asks_left_payload(*settled_turns, fresh, unix_seconds_now()));
  notify_archive_changed(app);
}

void finish_ask(shell::AppHandle& app, std::uint64_t id) {
  auto turns = with_live_conversation([&](std::optional<LiveConversation>& c) -> std::optional<std::uint64_t> {
    // An ask that outlived its conversation must not settle the one that replaced it.
    if (!c || c->id != id) return std::nullopt;
    c->in_flight = false;
    // Committed before the count is read, so the figure includes the turn just answered.
    commit_pending_turn(*c);
    return c->turns.size();
  });
  if (!turns) return;
  emit_to_panel(app, "borvix://asks-left", asks_left_payload(*turns, follow_up_allowance(), unix_seconds_now()));
}

}  // namespace borvix::app
