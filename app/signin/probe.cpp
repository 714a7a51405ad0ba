/*
 * Checks that the service speaks this build's protocol and brings an older stored device
 * identifier over to the derived one. Both parts use the current service client and end quietly
 * when there is none. A failed protocol check is logged and doesn't hold up the identifier step.
 */
#include "app/signin/probe.hpp"

#include <charconv>

#include <fmt/format.h>

#include "app/core/settings_store.hpp"
#include "app/signin/device_identity.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

// "2" gives 2, while "+2", "2 " and "4294967296" give none: a wrong first character, text left
// over and a number past 32 bits.
std::optional<std::uint32_t> parse_protocol_header(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  for (char c : *value) {
    // The cast makes bytes above 127 compare as large values even where `char` is signed.
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) return std::nullopt;
  }
  std::uint32_t n = 0;
  const char* begin = value->data();
  const char* end = begin + value->size();
  if (*begin < '0' || *begin > '9') return std::nullopt;
  auto [ptr, ec] = std::from_chars(begin, end, n, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return n;
}

// A header that is absent or unreadable counts as a mismatch and is shown as "None"; protocol 1 is
// shown as "Some(1)".
std::optional<std::string> protocol_mismatch_text(std::optional<std::uint32_t> protocol) {
  if (protocol && *protocol == kBuildProtocol) return std::nullopt;
  std::string spoken = protocol ? fmt::format("Some({})", *protocol) : std::string("None");
  return fmt::format("the proxy speaks protocol {}, this build speaks {} — captures will be refused", spoken,
                     kBuildProtocol);
}

void probe_service(shell::AppHandle& app) {
  (void)app;
  auto client = service_client();
  if (!client) return;
  auto answer = client::probe_protocol(*client);
  if (!answer) {
    log_line(message(answer.error()));
  } else if (auto line = protocol_mismatch_text(parse_protocol_header(*answer))) {
    log_line(*line);
  }

  // The identifier step is for real sign-ins, so a development token ends the probe here.
  if (uses_development_token()) return;
  auto derived = derive_device_id();
  if (!derived) return;
  auto stored = read_config_file("device");
  // Without a stored identifier there is nothing to move, and an equal one is already in place.
  if (!stored || *stored == *derived) return;
  // The file changes after the service has taken the new identifier. If the announcement fails,
  // the old one stays and a later probe tries again.
  if (client::announce_device(*client, *derived, device_name())) {
    (void)write_text_setting("device", *derived, "no config directory to save the device id in");
  }
}

}  // namespace borvix::app
