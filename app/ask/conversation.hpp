#pragma once
// The open conversation: at most one, in LIVE_CONVERSATION, replaced only as a
// whole. Code holding a conversation id changes it only after checking, under
// the lock, that the stored conversation still has that id. The lock is held
// for in-memory steps only: nothing is written, sent, emitted or awaited
// while it is held.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ask/ask_input.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

struct LiveConversation {
  AskInput capture;  // turns empty, question and thread id absent
  std::vector<Turn> turns;
  std::string answer;
  std::optional<std::string> pending_question;
  std::optional<std::string> pending_signature;
  std::optional<std::string> thread_id;
  std::optional<std::string> archive_id;
  std::uint64_t id = 0;
  std::uint64_t created_ms = 0;
  bool in_flight = false;
  // The user deleted its archive record while it was open: it is not written
  // back unless a question asked after that adds a turn.
  bool record_removed = false;
  // A question was asked after the removal: its answer, once it is a turn,
  // makes the conversation one to keep again.
  bool asked_after_removal = false;
};

// LIVE_CONVERSATION.
struct LiveConversationSlot {
  std::mutex mutex;
  std::optional<LiveConversation> conversation;
};
LiveConversationSlot& live_conversation_slot();

// Runs `f` on the slot's content under the lock and returns its result. `f`
// must not block, emit or take another lock.
template <class F>
auto with_live_conversation(F&& f) {
  auto& slot = live_conversation_slot();
  std::lock_guard lock(slot.mutex);
  return f(slot.conversation);
}

// CONVERSATION_SEQ: the next id (1 for the first conversation of a run).
std::uint64_t next_conversation_id();

struct OpenedConversation {
  std::uint64_t id = 0;
  std::optional<LiveConversation> previous;
};
// Stores a new conversation for a sent capture and hands back the one it
// replaced. The caller archives `previous` and then starts the ask.
OpenedConversation open_live_conversation(AskInput capture, std::optional<std::string> question);
// The same with a given clock reading (tests).
OpenedConversation open_live_conversation_at(AskInput capture, std::optional<std::string> question,
                                             std::uint64_t created_ms);

// Moves the pending exchange into `turns` when its answer is not blank;
// leaves `answer` empty and the pending question and signature absent. A turn
// asked for after the record's removal makes the conversation one to keep.
void commit_pending_turn(LiveConversation& conversation);

bool is_live_conversation(std::uint64_t id);
// A deep copy of the open conversation, if any.
std::optional<LiveConversation> copy_live_conversation();
// Takes the open conversation out, leaving the slot empty.
std::optional<LiveConversation> take_live_conversation();

// Takes the open conversation out and archives it on a background task that
// the exit waits for. Returns at once.
void close_live_conversation(shell::AppHandle& app);
// Tests only: runs inside close_live_conversation after the write is counted
// and before the conversation is taken, so that moment can be held open.
void set_close_gap_hook(std::function<void()> hook);
// Takes the open conversation out and archives it on this thread.
void archive_live_conversation(shell::AppHandle& app);
// The background task of close_live_conversation.
void run_background_archive(shell::AppHandle& app, LiveConversation conversation);

// After its record was deleted: the open conversation forgets its archive id
// when it is `archive_id` (or any id when `archive_id` is absent) and is
// marked `record_removed`, so the record is not written back.
void forget_live_archive_id(const std::optional<std::string>& archive_id);

}  // namespace borvix::app
