#pragma once
// The pieces of one ask that need no network: checking the input, the request
// JSON, the response deadline and which failures the panel offers to retry.
#include <chrono>
#include <cstdint>
#include <string>

#include "app/ask/ask_input.hpp"
#include "borvix/client/errors.hpp"

namespace borvix::app {

// Refuses an input that cannot be asked: no area, no picture, a follow-up
// without a question. Other errors with the panel's own texts.
client::ClientResult<void> check_ask_input(const AskInput& input);

// The "request" part: content, client, turns, question, model, thread_id in
// that order, compact; absent values and the fast model are left out.
std::string ask_request_json(const AskInput& input, const std::string& version, const std::string& platform);

// The request timeout plus one second per 8192 bytes sent, at millisecond
// resolution, saturating.
std::chrono::milliseconds response_deadline(std::chrono::milliseconds request_timeout, std::uint64_t bytes_sent);

bool is_retryable(client::ApiErrorCode code);
bool is_retryable(const client::ClientError& error);
// The upgrade flag of an Api error; false for the other kinds.
bool wants_upgrade(const client::ClientError& error);

// True for a content type the answer stream may have: visible ASCII, spaces
// and tabs only, beginning with "text/event-stream".
bool is_event_stream_type(const std::string& content_type);

}  // namespace borvix::app
