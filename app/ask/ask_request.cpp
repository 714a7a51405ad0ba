/*
 * Checks an ask, builds its JSON, works out how long to wait for the response and sorts failures
 * into retryable or not. The functions keep no state and do no input or output. The JSON builder
 * does not validate, so check_ask_input has to run first, as open_stream does.
 */
#include "app/ask/ask_request.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "borvix/common/text.hpp"

namespace borvix::app {

using client::ClientError;

client::ClientResult<void> check_ask_input(const AskInput& input) {
  if (input.content.width == 0 || input.content.height == 0) {
    return make_unexpected(ClientError::other("that selection had no area"));
  }
  if (input.picture.empty()) return make_unexpected(ClientError::other("the capture encoded to nothing"));
  // Earlier turns are what make an ask a follow-up; a first ask may go without a question. One of
  // white space only counts as missing.
  if (!input.turns.empty() && (!input.question || text::trim(*input.question).empty())) {
    return make_unexpected(ClientError::other("a follow-up with no question in it"));
  }
  return {};
}

std::string ask_request_json(const AskInput& input, const std::string& version, const std::string& platform) {
  // ordered_json keeps keys in the order they are assigned, so moving an assignment changes the
  // order sent.
  nlohmann::ordered_json request;
  nlohmann::ordered_json content;
  content["kind"] = "image";
  content["format"] = std::string(client::image_format_name(input.content.format));
  content["width"] = input.content.width;
  content["height"] = input.content.height;
  request["content"] = std::move(content);
  nlohmann::ordered_json client_info;
  client_info["version"] = version;
  client_info["platform"] = platform;
  request["client"] = std::move(client_info);
  if (!input.turns.empty()) {
    auto turns = nlohmann::ordered_json::array();
    for (const auto& t : input.turns) turns.push_back(client::write_turn(t));
    request["turns"] = std::move(turns);
  }
  if (input.question) request["question"] = *input.question;
  if (input.model != ModelChoice::Fast) request["model"] = std::string(model_choice_name(input.model));
  if (input.thread_id) request["thread_id"] = *input.thread_id;
  // Invalid UTF-8 in a question is sent as U+FFFD rather than failing the ask.
  return request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::chrono::milliseconds response_deadline(std::chrono::milliseconds request_timeout, std::uint64_t bytes_sent) {
  using Rep = std::chrono::milliseconds::rep;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Multiplying before dividing keeps the milliseconds: 20,000 bytes give 20,000,000 / 8192 = 2441
  // ms, where dividing first would give 2000. The product is capped so that it cannot wrap.
  std::uint64_t product = bytes_sent > kMax / 1000 ? kMax : bytes_sent * 1000;
  std::uint64_t extra = product / 8192;
  // A negative timeout counts as zero; cast to unsigned it would become a huge one.
  auto base = request_timeout.count() < 0 ? 0 : static_cast<std::uint64_t>(request_timeout.count());
  constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max());
  // `base` never exceeds `kLimit`, so the subtraction cannot wrap.
  if (extra > kLimit - base) return std::chrono::milliseconds(std::numeric_limits<Rep>::max());
  return std::chrono::milliseconds(static_cast<Rep>(base + extra));
}

bool is_retryable(client::ApiErrorCode code) {
  return code == client::ApiErrorCode::ProviderUnavailable || code == client::ApiErrorCode::RateLimited ||
         code == client::ApiErrorCode::Internal;
}

bool is_retryable(const ClientError& error) {
  switch (error.kind()) {
    case ClientError::Kind::Unreachable: return true;
    case ClientError::Kind::Api: return is_retryable(error.api_error().code);
    case ClientError::Kind::Unreadable:
    case ClientError::Kind::Other: return false;
  }
  return false;
}

bool wants_upgrade(const ClientError& error) {
  return error.kind() == ClientError::Kind::Api && error.api_error().upgrade;
}

bool is_event_stream_type(const std::string& content_type) {
  for (char c : content_type) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) return false;
  }
  // A prefix test, so parameters may follow, as in "text/event-stream; charset=utf-8". An empty
  // type is refused.
  return content_type.rfind("text/event-stream", 0) == 0;
}

}  // namespace borvix::app
