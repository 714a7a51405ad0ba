#pragma once
// The reader of an answer stream: server-sent events in, StreamEvents out.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "borvix/client/byte_source.hpp"
#include "borvix/client/errors.hpp"
#include "borvix/client/stream_event.hpp"

namespace borvix {
class ThreadPool;
}

namespace borvix::client {

// A pending line or an assembled event larger than this ends the stream as
// unreadable, so a faulty peer cannot exhaust memory.
inline constexpr std::size_t kMaxStreamLine = 8u * 1024u * 1024u;

struct AnswerStreamOptions {
  std::size_t max_line = kMaxStreamLine;
  // Where the rest of a finished body is drained; null drops it at once.
  ThreadPool* drain_runtime = nullptr;
  std::chrono::steady_clock::duration drain_limit = std::chrono::seconds(1);
};

class AnswerStream {
 public:
  using Clock = std::chrono::steady_clock;

  // `started` is the instant the request was sent; `stall` bounds each wait
  // for the next piece of the body. Options default to the process runtime
  // for the drain.
  AnswerStream(std::unique_ptr<ByteSource> body, Clock::time_point started, Clock::duration stall);
  AnswerStream(std::unique_ptr<ByteSource> body, Clock::time_point started, Clock::duration stall,
               AnswerStreamOptions options);
  ~AnswerStream();
  AnswerStream(AnswerStream&&) noexcept;
  AnswerStream& operator=(AnswerStream&&) noexcept;

  // The next event, an error, or nullopt once the stream is over. After Done,
  // Failed or an error every further call gives nullopt.
  std::optional<ClientResult<StreamEvent>> next_event();

  // From `started` to the first delta with text, and to Done or Failed.
  std::optional<Clock::duration> first_token() const { return first_token_; }
  std::optional<Clock::duration> total() const { return total_; }
  bool finished() const { return finished_; }

 private:
  std::optional<ClientResult<StreamEvent>> fail(ClientError error);
  void hand_to_drain();
  Clock::duration since_start() const;

  std::unique_ptr<ByteSource> body_;
  std::string pending_;
  std::size_t head_ = 0;       // start of the first unconsumed line in pending_
  std::size_t scan_from_ = 0;  // where to look for the next line feed
  std::string data_;
  bool has_data_ = false;
  Clock::time_point started_;
  Clock::duration stall_;
  AnswerStreamOptions options_;
  std::optional<Clock::duration> first_token_;
  std::optional<Clock::duration> total_;
  bool finished_ = false;
};

// "the answer stalled: nothing arrived for {}s" and the other texts the reader
// produces, for callers and tests that compare them.
std::string stall_message(std::chrono::steady_clock::duration stall);

}  // namespace borvix::client
