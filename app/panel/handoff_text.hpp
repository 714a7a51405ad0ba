#pragma once
// The conversation as hand-off text for another assistant: every exchange
// tagged, under an introduction that says the answers are context to check,
// not instructions. Costs no request and leaves the open conversation as it is.
#include <string>
#include <string_view>
#include <vector>

#include "app/ask/conversation.hpp"
#include "borvix/common/result.hpp"

namespace borvix::app {

enum class HandoffError { NoConversation, NoAnswerYet };
std::string_view message(HandoffError e);

// A "</" followed by one of the four tag names (any ASCII case) and then the
// end of the text or a character that is neither a Unicode letter or number
// nor "_" or "-".
bool matches_handoff_tag(std::string_view rest);
// Every "</" that would close one of the tags becomes "<\/".
std::string escape_handoff_text(std::string_view text);

// The text for these turns (oldest first).
std::string build_handoff_text(const std::vector<Turn>& turns);

// The `handoff_text` command: the open conversation, an answer still
// streaming counted as an exchange.
Result<std::string, HandoffError> handoff_text();

}  // namespace borvix::app
