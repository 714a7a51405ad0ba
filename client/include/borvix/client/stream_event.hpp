#pragma once
// The events of an answer stream, tagged by "type".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "borvix/client/documents.hpp"
#include "borvix/client/errors.hpp"

namespace borvix::client {

struct Usage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  friend bool operator==(const Usage&, const Usage&) = default;
};

// The account's remaining allowance, tagged by "unit".
struct Allowance {
  enum class Unit { Credits, Analyses, Unlimited, Unknown };
  Unit unit = Unit::Unknown;
  std::uint32_t remaining = 0;        // Credits
  std::uint32_t remaining_today = 0;  // Analyses
  std::uint32_t per_day = 0;          // Analyses
  friend bool operator==(const Allowance&, const Allowance&) = default;
};
TextResult<Allowance> read_allowance(const nlohmann::json& value);
// {"unit": "credits", "remaining": n} and the like; keys ascending.
nlohmann::json write_allowance(const Allowance& allowance);

struct StreamStarted {
  std::string request_id;
  std::string model;
  friend bool operator==(const StreamStarted&, const StreamStarted&) = default;
};
struct StreamDelta {
  std::string text;
  friend bool operator==(const StreamDelta&, const StreamDelta&) = default;
};
struct StreamDone {
  Usage usage;
  std::uint32_t credits_remaining = 0;
  std::optional<Allowance> allowance;
  std::optional<std::string> thread_id;
  std::optional<std::string> signature;
  std::optional<std::uint32_t> follow_ups_per_capture;
  std::optional<WeeklyFollowUps> follow_ups_this_week;
  friend bool operator==(const StreamDone&, const StreamDone&) = default;
};
struct StreamFailed {
  ApiError error;
  friend bool operator==(const StreamFailed&, const StreamFailed&) = default;
};

using StreamEvent = std::variant<StreamStarted, StreamDelta, StreamDone, StreamFailed>;

// The lighter reading used when an event does not read as a StreamEvent.
enum class StreamEventKind { Started, Delta, Done, Failed, Unknown };

// The most values (scalars, arrays and objects) one event may hold. Every
// event the service sends holds a few dozen; the bound keeps what reading one
// builds small however its bytes are packed.
inline constexpr std::size_t kMaxEventValues = 1u << 16;

// Parses one event's text; the error is the reader's description.
TextResult<StreamEvent> parse_stream_event(std::string_view text);
// nullopt when the text is not a JSON object with a string "type", or holds
// more than kMaxEventValues values.
std::optional<StreamEventKind> parse_stream_event_kind(std::string_view text);

// The JSON form of an event (server side and tests).
nlohmann::ordered_json write_stream_event(const StreamEvent& event);

}  // namespace borvix::client
