#pragma once
// The probe that follows every build of the service client: it logs a protocol
// mismatch and moves a stored device identifier to the derived one.
#include <cstdint>
#include <optional>
#include <string>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// The protocol number this build speaks, sent as "x-borvix-protocol".
inline constexpr std::uint32_t kBuildProtocol = 2;

// The header's value as a protocol number: visible ASCII or tabs, a decimal
// unsigned 32-bit number; none otherwise.
std::optional<std::uint32_t> parse_protocol_header(const std::optional<std::string>& value);
// The mismatch line's text, or none when the numbers agree.
std::optional<std::string> protocol_mismatch_text(std::optional<std::uint32_t> protocol);

// Blocks on the network; run it on the runtime.
void probe_service(shell::AppHandle& app);

}  // namespace borvix::app
