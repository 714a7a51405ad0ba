/*
 * Keeps the one open conversation in a process-wide slot and moves it through opening, committing
 * turns and archiving. Opening puts a conversation with a new id into the slot and hands the old
 * one back to the caller, and an ask still running for the old id notices the change through
 * is_live_conversation. Closing takes the conversation out and archives it on a runtime thread,
 * counted in pending_archive_writes so that an exit can wait for it. archive_live_conversation
 * does the same work on the calling thread, without that count.
 */
#include "app/ask/conversation.hpp"

#include <functional>
#include <memory>

#include "app/archive/archive_writer.hpp"
#include "app/core/pending_archives.hpp"
#include "borvix/common/numeric.hpp"
#include "borvix/common/text.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::app {

LiveConversationSlot& live_conversation_slot() {
  static LiveConversationSlot slot;
  return slot;
}

namespace {
std::atomic<std::uint64_t> g_conversation_seq{0};
std::function<void()> g_close_gap_hook;
}

// Ids start at 1, so a default 0 matches no conversation opened here.
std::uint64_t next_conversation_id() { return g_conversation_seq.fetch_add(1) + 1; }

OpenedConversation open_live_conversation(AskInput capture, std::optional<std::string> question) {
  return open_live_conversation_at(std::move(capture), std::move(question), unix_millis_now());
}

OpenedConversation open_live_conversation_at(AskInput capture, std::optional<std::string> question,
                                             std::uint64_t created_ms) {
  OpenedConversation opened;
  opened.id = next_conversation_id();
  LiveConversation fresh;
  fresh.capture = std::move(capture);
  // The stored capture keeps only what stays the same between asks; turns, question and thread id
  // live in the conversation's own fields.
  fresh.capture.turns.clear();
  fresh.capture.question.reset();
  fresh.capture.thread_id.reset();
  fresh.pending_question = std::move(question);
  fresh.id = opened.id;
  fresh.created_ms = created_ms;
  fresh.in_flight = true;
  // Both moves happen in one locked step, so no other thread sees the slot empty in between.
  with_live_conversation([&](std::optional<LiveConversation>& slot) {
    opened.previous = std::move(slot);
    slot = std::move(fresh);
  });
  return opened;
}

void commit_pending_turn(LiveConversation& conversation) {
  std::string answer = std::move(conversation.answer);
  // A moved-from string has no promised content and a moved-from optional still holds a value, so
  // each field is cleared explicitly. A second call then finds an empty answer and adds nothing.
  conversation.answer.clear();
  std::optional<std::string> question = std::move(conversation.pending_question);
  conversation.pending_question.reset();
  std::optional<std::string> signature = std::move(conversation.pending_signature);
  conversation.pending_signature.reset();
  // A blank answer drops its question and signature too, so no turn is stored without an answer.
  if (text::trim(answer).empty()) return;
  conversation.turns.push_back(Turn{std::move(question), std::move(answer), std::move(signature)});
  // An answered question that was asked after the record was deleted makes the conversation
  // storable again.
  if (conversation.asked_after_removal) {
    conversation.record_removed = false;
    conversation.asked_after_removal = false;
  }
}

bool is_live_conversation(std::uint64_t id) {
  return with_live_conversation([&](std::optional<LiveConversation>& c) { return c && c->id == id; });
}

std::optional<LiveConversation> copy_live_conversation() {
  return with_live_conversation([](std::optional<LiveConversation>& c) { return c; });
}

std::optional<LiveConversation> take_live_conversation() {
  return with_live_conversation([](std::optional<LiveConversation>& c) {
    std::optional<LiveConversation> out = std::move(c);
    c.reset();
    return out;
  });
}

void run_background_archive(shell::AppHandle& app, LiveConversation conversation) {
  (void)archive_conversation(app, std::move(conversation));
  // Matches the `begin` in close_live_conversation, and runs whether or not anything was written.
  pending_archive_writes().end();
}

void set_close_gap_hook(std::function<void()> hook) { g_close_gap_hook = std::move(hook); }

void close_live_conversation(shell::AppHandle& app) {
  // Counted before the conversation leaves the slot: an exit that starts in
  // between either finds it there or waits for this write.
  auto& pending = pending_archive_writes();
  pending.begin();
  if (g_close_gap_hook) g_close_gap_hook();
  auto conversation = take_live_conversation();
  if (!conversation) {
    pending.end();
    return;
  }
  auto* handle = &app;
  // Shared with the task, so that the conversation is still at hand here if the runtime refuses
  // it.
  auto held = std::make_shared<LiveConversation>(std::move(*conversation));
  // Not queued behind stalled requests either: the exit waits only so long.
  bool started =
      runtime().spawn_blocking_at_once([handle, held] { run_background_archive(*handle, std::move(*held)); });
  // A runtime that is shutting down takes no task: the write happens here.
  if (!started) run_background_archive(app, std::move(*held));
}

void archive_live_conversation(shell::AppHandle& app) {
  auto conversation = take_live_conversation();
  if (!conversation) return;
  (void)archive_conversation(app, std::move(conversation));
}

void forget_live_archive_id(const std::optional<std::string>& archive_id) {
  with_live_conversation([&](std::optional<LiveConversation>& c) {
    if (!c || !c->archive_id) return;
    // No id given means whichever record the open conversation has; a given id has to match.
    if (archive_id && *c->archive_id != *archive_id) return;
    // With the id gone, a later write makes a new one instead of going back to the deleted folder.
    c->archive_id.reset();
    c->record_removed = true;
    c->asked_after_removal = false;  // a question already in flight was asked before it
  });
}

}  // namespace borvix::app
