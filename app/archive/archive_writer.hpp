#pragma once
// The one writer of the archive: decides whether a conversation is stored,
// writes its folder and trims the archive to ARCHIVE_LIMIT conversations.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ask/conversation.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr std::size_t kArchiveLimit = 200;

// ARCHIVE_LOCK: serialises every change to the archive folder.
std::mutex& archive_lock();

// Stores a conversation taken out of the panel. Answers the id of the folder
// written, or none when nothing was written (nothing to store, archiving off
// for a conversation never archived, or a failure, already logged).
std::optional<std::string> archive_conversation(shell::AppHandle& app, std::optional<LiveConversation> conversation);
// The same with a given clock reading (tests).
std::optional<std::string> archive_conversation_at(shell::AppHandle& app, std::optional<LiveConversation> conversation,
                                                   std::uint64_t now_ms);

// "borvix://archive-changed" to the settings window.
void notify_archive_changed(shell::AppHandle& app);

// Newest "updated_ms" first; equal times by id, larger first. Stable.
std::vector<std::string> sort_archive_ids(std::vector<std::pair<std::string, std::uint64_t>> entries);

// Deletes records that cannot be read and every conversation past the limit,
// sparing `protected_id` (the conversation open in the panel). Records of a
// newer format are left alone and not counted.
void prune_archive(const std::filesystem::path& dir, const std::optional<std::string>& protected_id,
                   std::size_t limit = kArchiveLimit);

}  // namespace borvix::app
