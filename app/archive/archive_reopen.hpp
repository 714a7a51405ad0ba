#pragma once
// Bringing an archived conversation back: into the panel as the open
// conversation, or its picture as a data URL for the list's thumbnails.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/archive/archive_format.hpp"
#include "app/ask/conversation.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

enum class ArchiveOpenError {
  NotInArchive,  // bad id, no folder, unreadable record or missing picture
};
std::string_view message(ArchiveOpenError e);

enum class ArchivePictureError {
  Gone,  // bad id, unreadable record or missing picture
};
std::string_view message(ArchivePictureError e);

// The payload of "borvix://restored"; `now` in Unix seconds.
nlohmann::json restored_payload(const Thread& thread, const FollowUpAllowance& allowance, std::uint64_t now);

// The open conversation rebuilt from its record and picture.
LiveConversation reopened_conversation(std::string archive_id, ArchivedConversation archived,
                                       std::uint64_t conversation_id);

// Makes the archived conversation the open one and shows it in the panel; the
// conversation it replaces is archived first. Reopening the conversation that
// is already open only brings the panel forward.
Result<void, ArchiveOpenError> archive_open(shell::AppHandle& app, std::string_view id);

// "data:{media type};base64,{bytes}" of the stored picture, whole.
Result<std::string, ArchivePictureError> archive_picture(std::string_view id);

// Standard base64 with padding, no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace borvix::app
