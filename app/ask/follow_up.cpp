#include "app/ask/follow_up.hpp"

#include <optional>

#include "app/ask/ask_stream.hpp"
#include "app/ask/conversation.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/ask/panel_events.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {
enum class Decision { Ask, NoConversation, Busy, LimitReached };
}

void follow_up(shell::AppHandle& app, std::string_view question) {
  std::string trimmed = text::trim_copy(question);
  if (trimmed.empty()) return;

  AskInput input;
  std::uint64_t id = 0;
  // The in-flight test and set happen under one hold of the lock, so of two
  // quick follow-ups only the first is sent.
  Decision decision = with_live_conversation([&](std::optional<LiveConversation>& c) {
    if (!c) return Decision::NoConversation;
    if (c->in_flight) return Decision::Busy;
    if (c->turns.size() > kMaxTurns - 1) return Decision::LimitReached;
    c->in_flight = true;
    // Kept again only once this question's answer becomes a turn: a follow-up
    // that fails leaves the deleted record deleted.
    c->asked_after_removal = c->record_removed;
    c->pending_question = trimmed;
    c->answer.clear();
    c->pending_signature.reset();
    input = c->capture;
    input.turns = c->turns;
    input.question = trimmed;
    input.thread_id = c->thread_id;
    id = c->id;
    return Decision::Ask;
  });

  switch (decision) {
    case Decision::NoConversation: emit_ask_failed(app, kNoCaptureMessage, false, false); return;
    case Decision::Busy: return;
    case Decision::LimitReached: emit_ask_failed(app, kFollowUpLimitMessage, false, false); return;
    case Decision::Ask: break;
  }
  bool best = input.model == ModelChoice::Best;
  emit_to_panel(app, "borvix://asked",
                {{"credits", best ? 20 : 1}, {"question", trimmed}, {"tier", best ? "Best" : "Fast"}});
  spawn_ask(app, std::move(input), id);
}

}  // namespace borvix::app
