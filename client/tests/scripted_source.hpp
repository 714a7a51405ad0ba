#pragma once
// A body that plays back a script of pieces, for driving the stream reader
// without a socket. A piece may also be a stall, a failure or a clean end.
#include <deque>
#include <memory>
#include <string>

#include "borvix/client/byte_source.hpp"

namespace borvix::client::testing {

struct Step {
  BodyPiece::Status status;
  std::string bytes;
};
inline Step data(std::string bytes) { return {BodyPiece::Status::Data, std::move(bytes)}; }
inline Step stall() { return {BodyPiece::Status::TimedOut, {}}; }
inline Step broken(std::string text) { return {BodyPiece::Status::Failed, std::move(text)}; }

class ScriptedSource final : public ByteSource {
 public:
  explicit ScriptedSource(std::deque<Step> steps, std::shared_ptr<int> reads = nullptr)
      : steps_(std::move(steps)), reads_(std::move(reads)) {}
  BodyPiece next_piece(std::chrono::steady_clock::duration) override {
    if (reads_) ++*reads_;
    if (steps_.empty()) return {BodyPiece::Status::End, {}, {}};
    Step s = std::move(steps_.front());
    steps_.pop_front();
    if (s.status == BodyPiece::Status::Failed) return {s.status, {}, s.bytes};
    return {s.status, s.status == BodyPiece::Status::Data ? s.bytes : std::string(), {}};
  }

 private:
  std::deque<Step> steps_;
  std::shared_ptr<int> reads_;
};

// Splits a text into pieces of `size` bytes.
inline std::deque<Step> chunked(const std::string& text, std::size_t size) {
  std::deque<Step> out;
  for (std::size_t i = 0; i < text.size(); i += size) out.push_back(data(text.substr(i, size)));
  return out;
}

}  // namespace borvix::client::testing
