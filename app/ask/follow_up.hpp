#pragma once
// A follow-up question about the open conversation (the IPC command
// `follow_up`). The outcome reaches the panel only as events.
#include <string_view>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr const char* kNoCaptureMessage = "There's no capture to ask about. Take a new one.";
inline constexpr const char* kFollowUpLimitMessage =
    "Follow-up limit reached for this chat. Take a fresh capture to keep going.";

void follow_up(shell::AppHandle& app, std::string_view question);

}  // namespace borvix::app
