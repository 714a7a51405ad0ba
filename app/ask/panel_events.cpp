/*
 * Sends events to windows by label, checking first that the label is among the open ones, and
 * builds the values those events carry. The panel helpers all go through emit_to_window, so a
 * closed panel drops them silently.
 */
#include "app/ask/panel_events.hpp"

#include <algorithm>
#include <cmath>

namespace borvix::app {

void emit_to_window(shell::AppHandle& app, std::string_view label, std::string_view event,
                    const nlohmann::json& payload) {
  auto labels = app.window_labels();
  if (std::find(labels.begin(), labels.end(), label) == labels.end()) return;
  (void)app.emit_to(label, event, payload);
}

void emit_to_panel(shell::AppHandle& app, std::string_view event, const nlohmann::json& payload) {
  emit_to_window(app, "panel", event, payload);
}

void emit_ask_failed(shell::AppHandle& app, const std::string& message, bool retryable, bool upgrade) {
  emit_to_panel(app, "borvix://failed",
                {{"capture_failed", false}, {"message", message}, {"retryable", retryable}, {"upgrade", upgrade}});
}

nlohmann::json millis_or_null(const std::optional<std::chrono::steady_clock::duration>& d) {
  if (!d) return nullptr;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*d).count();
  if (ns < 0) ns = 0;
  // Whole seconds and the remainder are converted apart, then scaled: 1'500'000'000 ns gives (1 +
  // 0.5) * 1000 = 1500.0.
  double ms = (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000.0;
  if (!std::isfinite(ms)) return nullptr;
  return ms;
}

}  // namespace borvix::app
