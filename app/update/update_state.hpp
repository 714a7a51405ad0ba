#pragma once
// The outcome of an update check as the pages see it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace borvix::app {

struct UpdateState {
  enum class Kind { UpToDate, Available, Unknown, Unavailable };
  Kind kind = Kind::Unknown;
  std::string version;               // Available
  std::optional<std::string> notes;  // Available
  std::optional<std::string> date;   // Available
  std::string reason;                // Unavailable

  static UpdateState up_to_date() { return {Kind::UpToDate, {}, {}, {}, {}}; }
  static UpdateState unknown() { return {Kind::Unknown, {}, {}, {}, {}}; }
  static UpdateState available(std::string version, std::optional<std::string> notes, std::optional<std::string> date) {
    return {Kind::Available, std::move(version), std::move(notes), std::move(date), {}};
  }
  static UpdateState unavailable(std::string reason) { return {Kind::Unavailable, {}, {}, {}, std::move(reason)}; }

  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

// {"state": "upToDate" | "available" | "unknown" | "unavailable", ...}
nlohmann::json update_state_json(const UpdateState& state);

// The answer of the `update_state` command: the pending release, else Unknown.
UpdateState current_update_state();

}  // namespace borvix::app
