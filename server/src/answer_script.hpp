#pragma once
// The event stream /v1/explain sends: the answer's frames and the ways tests
// ask it to misbehave (framing, comments, stalls, cut-offs, trailing bytes).
#include <cstdint>
#include <string>
#include <vector>

namespace borvix::server {

struct Frame {
  std::string bytes;
  int pause_ms = 0;   // wait before writing these bytes
  bool drop = false;  // close the connection without ending the body
};

struct AskFacts {
  std::string format;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t picture_bytes = 0;
  std::string question;  // empty when none
  std::string model;     // "balanced" when the request named none
  std::size_t turns = 0;
  std::uint64_t ask = 0;
  std::uint32_t credits_left = 0;
};

// "scenario:NAME" or "scenario:NAME:N" anywhere in the question.
struct Scenario {
  std::string name = "normal";
  int number = -1;
};
Scenario scenario_of(const std::string& question);

// The markdown answer: a heading, a list, a fenced code block and a formula,
// built from what was asked.
std::string answer_markdown(const AskFacts& facts);

// The frames of a stream for a scenario.
std::vector<Frame> answer_frames(const AskFacts& facts, const Scenario& scenario);

}  // namespace borvix::server
