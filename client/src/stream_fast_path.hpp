#pragma once
// The answer stream's hot path: UTF-8 validation with an ASCII fast lane, and
// a direct reading of the common delta event. Anything unusual goes to the
// full JSON reader, so results never differ from it.
#include <optional>
#include <string>
#include <string_view>

namespace borvix::client::detail {

bool valid_utf8(std::string_view s);

// The text of exactly {"type":"delta","text":"..."} (no white space, that key
// order); nullopt for any other form, which the full reader then handles.
std::optional<std::string> read_plain_delta(std::string_view event);

}  // namespace borvix::client::detail
