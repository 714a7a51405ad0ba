/*
 * Turns the raw bytes of an answer body into stream events, one per call. next_event collects
 * pieces in pending_, cuts them into lines, gathers the "data" values in data_ and parses them
 * when a blank line arrives. A done or failed event ends the stream and hands the body to a
 * background drain, while a broken, stalled or prematurely ended body ends it through fail. Either
 * way finished_ is set, and later calls return nullopt.
 */
#include "borvix/client/answer_stream.hpp"

#include <fmt/format.h>

#include "borvix/common/thread_pool.hpp"
#include "stream_fast_path.hpp"

namespace borvix::client {

namespace {
constexpr std::string_view kCutOff = "the answer was cut off mid-sentence";
constexpr std::string_view kUnfinished = "the answer ended without finishing";

ClientError provider_unavailable(std::string_view text) {
  return ClientError::api(ApiError{ApiErrorCode::ProviderUnavailable, std::string(text), false});
}

// Reads and discards what is left of a body. The limit covers the whole loop, so each wait gets
// only the time that remains, and anything other than data ends it early.
void drain(const std::shared_ptr<ByteSource>& body, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    auto piece = body->next_piece(left);
    if (piece.status != BodyPiece::Status::Data) return;
  }
}
}  // namespace

// Whole seconds only, with the fraction dropped: a stall of 1500 ms reads as "1s".
std::string stall_message(std::chrono::steady_clock::duration stall) {
  return fmt::format("the answer stalled: nothing arrived for {}s",
                     std::chrono::duration_cast<std::chrono::seconds>(stall).count());
}

AnswerStream::AnswerStream(std::unique_ptr<ByteSource> body, Clock::time_point started, Clock::duration stall)
    : AnswerStream(std::move(body), started, stall, AnswerStreamOptions{kMaxStreamLine, &runtime()}) {}

AnswerStream::AnswerStream(std::unique_ptr<ByteSource> body, Clock::time_point started, Clock::duration stall,
                           AnswerStreamOptions options)
    : body_(std::move(body)), started_(started), stall_(stall), options_(options) {}

AnswerStream::~AnswerStream() = default;
AnswerStream::AnswerStream(AnswerStream&&) noexcept = default;
AnswerStream& AnswerStream::operator=(AnswerStream&&) noexcept = default;

// A start time that lies in the future counts as zero, so no negative duration is reported.
AnswerStream::Clock::duration AnswerStream::since_start() const {
  auto d = Clock::now() - started_;
  return d < Clock::duration::zero() ? Clock::duration::zero() : d;
}

// Ends the stream with an error. Views into pending_ are dead after this, so an error text must be
// built before the call.
std::optional<ClientResult<StreamEvent>> AnswerStream::fail(ClientError error) {
  finished_ = true;
  body_.reset();
  pending_.clear();
  data_.clear();
  has_data_ = false;
  return ClientResult<StreamEvent>(tl::unexpected(std::move(error)));
}

// Leaves body_ empty. The task shares ownership of the body, which may therefore outlive this
// stream; with no drain runtime the body is destroyed right here.
void AnswerStream::hand_to_drain() {
  std::shared_ptr<ByteSource> body(std::move(body_));
  if (!body || !options_.drain_runtime) return;
  auto limit = options_.drain_limit;
  options_.drain_runtime->spawn_blocking([body, limit] { drain(body, limit); });
}

std::optional<ClientResult<StreamEvent>> AnswerStream::next_event() {
  if (finished_ || !body_) return std::nullopt;
  for (;;) {
    // Handle every complete line already buffered before waiting for more.
    for (;;) {
      // Starts past the bytes already searched, so a long line arriving in many small pieces is
      // not rescanned from its beginning each time.
      std::size_t nl = pending_.find('\n', std::max(head_, scan_from_));
      if (nl == std::string::npos) break;
      std::string_view line(pending_.data() + head_, nl - head_);
      head_ = nl + 1;
      scan_from_ = head_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Checked on a whole line, not on a piece, because a multi-byte character may be split
      // between two pieces.
      if (!detail::valid_utf8(line)) return fail(ClientError::unreadable("the answer stream was not valid UTF-8"));
      if (line.empty()) {
        if (!has_data_) continue;
        // Dispatch the assembled event.
        has_data_ = false;
        std::string event_text = std::move(data_);
        data_.clear();
        // Each data line added a newline, so the last one is surplus: "data: a" and "data: b" give
        // "a\nb\n", which becomes "a\nb".
        event_text.pop_back();
        TextResult<StreamEvent> event =
            [&]() -> TextResult<StreamEvent> {
          if (auto text = detail::read_plain_delta(event_text)) return StreamEvent{StreamDelta{std::move(*text)}};
          return parse_stream_event(event_text);
        }();
        if (!event) {
          // An event of an unknown type is skipped. Text whose kind cannot be read gives nullopt,
          // which does not equal Unknown, and so fails.
          if (parse_stream_event_kind(event_text) == StreamEventKind::Unknown) continue;
          return fail(ClientError::unreadable("could not parse an event: " + event.error()));
        }
        if (auto* delta = std::get_if<StreamDelta>(&*event)) {
          // Empty deltas do not count as the first token.
          if (!delta->text.empty() && !first_token_) first_token_ = since_start();
        } else if (std::holds_alternative<StreamDone>(*event) || std::holds_alternative<StreamFailed>(*event)) {
          total_ = since_start();
          finished_ = true;
          pending_.clear();
          head_ = scan_from_ = 0;
          hand_to_drain();
        }
        return ClientResult<StreamEvent>(std::move(*event));
      }
      if (line.front() == ':') continue;
      std::size_t colon = line.find(':');
      std::string_view field = line.substr(0, colon);
      if (field != "data") continue;
      // A bare "data" line without a colon has an empty value and still adds a line to the event.
      std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // Bounds the event as a whole, since many short lines could otherwise grow data_ without
      // limit.
      if (data_.size() + value.size() + 1 > options_.max_line) {
        return fail(ClientError::unreadable(
            fmt::format("an event of the answer stream exceeded {} bytes", options_.max_line)));
      }
      data_.append(value);
      data_.push_back('\n');
      has_data_ = true;
    }
    // No complete line left: keep only the unfinished one.
    pending_.erase(0, head_);
    head_ = 0;
    scan_from_ = pending_.size();
    if (pending_.size() > options_.max_line) {
      return fail(
          ClientError::unreadable(fmt::format("a line of the answer stream exceeded {} bytes", options_.max_line)));
    }

    // The stall limit starts afresh for each piece, so it bounds silence, not the length of the
    // answer.
    BodyPiece piece = body_->next_piece(stall_);
    switch (piece.status) {
      case BodyPiece::Status::Data:
        pending_.append(piece.bytes);
        break;
      case BodyPiece::Status::TimedOut:
        return fail(ClientError::unreachable(stall_message(stall_)));
      case BodyPiece::Status::Failed:
        return fail(ClientError::unreachable(piece.error));
      case BodyPiece::Status::End:
        // The end of the body is an error even when nothing is left over, because a done or failed
        // event would have returned earlier. A partial line or an undispatched event selects the
        // cut-off message.
        return fail(provider_unavailable(!pending_.empty() || has_data_ ? kCutOff : kUnfinished));
    }
  }
}

}  // namespace borvix::client
