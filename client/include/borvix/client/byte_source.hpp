#pragma once
// A pull source of a response body, read piece by piece with a limit on each
// wait, so the stream reader can be driven by a socket or by a script.
#include <chrono>
#include <string>

namespace borvix::client {

struct BodyPiece {
  enum class Status {
    Data,      // `bytes` holds at least one byte
    End,       // the body ended cleanly
    TimedOut,  // nothing arrived within the limit
    Failed,    // the transport failed; `error` holds its text
  };
  Status status = Status::End;
  std::string bytes;
  std::string error;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits at most `limit` for the next piece carrying data. Pieces without data
  // (trailers) are skipped within the same limit.
  virtual BodyPiece next_piece(std::chrono::steady_clock::duration limit) = 0;
};

}  // namespace borvix::client
