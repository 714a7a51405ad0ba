#pragma once
// Events of an ask to the panel page. Payload keys are ascending (nlohmann::json).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// Emits to the window `label`; dropped when there is no such window.
void emit_to_window(shell::AppHandle& app, std::string_view label, std::string_view event,
                    const nlohmann::json& payload);
// Emits to the window "panel"; dropped when there is no such window.
void emit_to_panel(shell::AppHandle& app, std::string_view event, const nlohmann::json& payload);

// "borvix://failed" {"capture_failed": false, "message", "retryable", "upgrade"}.
void emit_ask_failed(shell::AppHandle& app, const std::string& message, bool retryable, bool upgrade);

// A measured duration as floating milliseconds, or null when unknown.
nlohmann::json millis_or_null(const std::optional<std::chrono::steady_clock::duration>& d);

}  // namespace borvix::app
