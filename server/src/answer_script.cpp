/*
 * Turns the facts of one ask into the frames of a server-sent event stream. A marker in the
 * question picks a scenario, the answer is composed as markdown, cut into small pieces and wrapped
 * as events, and a normal stream closes with a done event carrying usage and credits. Scenarios
 * bend this path through line endings, framing, pauses or an early end. Nothing here waits or
 * writes: pauses and drops are only recorded in the frames for the sender to carry out.
 */
#include "answer_script.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

namespace borvix::server {

using nlohmann::ordered_json;

// Reads the first marker and stops at a character that is not a letter, digit, hyphen or colon.
// "try scenario:slow:50 now" gives the name slow and the number 50; without a marker the defaults
// normal and -1 remain.
Scenario scenario_of(const std::string& question) {
  Scenario s;
  const std::string key = "scenario:";
  auto at = question.find(key);
  if (at == std::string::npos) return s;
  std::size_t end = at + key.size();
  while (end < question.size() && (std::isalnum(static_cast<unsigned char>(question[end])) || question[end] == '-' ||
                                   question[end] == ':')) {
    ++end;
  }
  std::string spec = question.substr(at + key.size(), end - at - key.size());
  auto colon = spec.find(':');
  s.name = spec.substr(0, colon);
  // atoi gives 0 when no digits follow, so "scenario:stall:" means 0, while "scenario:stall" keeps
  // -1 and gets the default wait.
  if (colon != std::string::npos) s.number = std::atoi(spec.c_str() + colon + 1);
  return s;
}

// The text depends on the facts alone, so equal facts give an identical answer.
std::string answer_markdown(const AskFacts& f) {
  std::string md;
  md += "## What I see\n\n";
  md += "A " + std::to_string(f.width) + "\u00d7" + std::to_string(f.height) + " " + f.format + " capture";
  md += f.turns ? " (follow-up " + std::to_string(f.turns) + ")" : std::string();
  md += ".\n\n";
  if (!f.question.empty()) md += "> " + f.question + "\n\n";
  md += "- format: **" + f.format + "**\n";
  md += "- size: " + std::to_string(f.picture_bytes) + " bytes\n";
  md += "- model: `" + f.model + "`\n\n";
  md += "```python\nwidth, height = " + std::to_string(f.width) + ", " + std::to_string(f.height) +
        "\nprint(width / height)\n```\n\n";
  md += "The aspect ratio is $\\frac{" + std::to_string(f.width) + "}{" + std::to_string(f.height) + "}$, and\n\n";
  md += "$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$$\n";
  return md;
}

namespace {
// The second line end makes the blank line that closes an event. dump() escapes line breaks inside
// strings, which keeps the payload on a single data line.
std::string event(const ordered_json& e, const std::string& eol) { return "data: " + e.dump() + eol + eol; }

// Splits text into pieces of about `size` bytes without cutting a UTF-8 sequence.
std::vector<std::string> pieces(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    // The cut then moves forward past continuation bytes, so a piece can exceed the size: with 24
    // and a two-byte character at offsets 23 and 24, the first piece has 25 bytes. The size must
    // be above 0 or the loop would not advance.
    std::size_t end = std::min(text.size(), i + size);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::uint64_t week_from_now() {
  auto t = std::chrono::system_clock::now() + std::chrono::hours(24 * 7);
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}
}  // namespace

std::vector<Frame> answer_frames(const AskFacts& f, const Scenario& s) {
  const std::string eol = s.name == "crlf" || s.name == "split" ? "\r\n" : "\n";
  const std::string answer = answer_markdown(f);
  std::vector<Frame> frames;
  auto push = [&](std::string bytes, int pause = 0) { frames.push_back(Frame{std::move(bytes), pause, false}); };

  push(event({{"type", "started"}, {"request_id", "req-" + std::to_string(f.ask)}, {"model", f.model}}, eol));
  if (s.name == "failed") {
    push(event({{"type", "failed"},
                {"error", {{"code", "provider_refused"}, {"message", "The model declined to answer this capture."}}}},
               eol));
    return frames;
  }
  if (s.name == "badjson") {
    push("data: {not json" + eol + eol);
    return frames;
  }
  if (s.name == "drop") {
    frames.push_back(Frame{"data: {\"type\":\"delta\",", 0, true});
    return frames;
  }
  if (s.name == "oversize") {
    // One 9 MiB run without a line end, so a client that buffers until the line is complete has to
    // cope with its length.
    push("data: " + std::string(9u << 20, 'x'));
    return frames;
  }
  const auto parts = pieces(answer, 24);
  // Without a number, -1 is raised to 0 and the stream runs at full speed.
  const int slow = s.name == "slow" ? std::max(0, s.number) : 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (s.name == "comments") {
      push(": keep-alive" + eol + "event: delta" + eol + "id: " + std::to_string(i) + eol + "retry: 1000" + eol);
    }
    if (s.name == "unknown" && i == 1) push(event({{"type", "heartbeat"}, {"n", i}}, eol));
    push(event({{"type", "delta"}, {"text", parts[i]}}, eol), slow);
    // An empty frame carries nothing but the wait, 60 seconds unless a number is given, and falls
    // between the first and second delta.
    if (s.name == "stall" && i == 0) push("", s.number < 0 ? 60000 : s.number);
    if ((s.name == "cutoff" || s.name == "unfinished") && i == 1) break;
  }
  // cutoff stops in the middle of an event; unfinished, below, stops cleanly between events but
  // without the done event.
  if (s.name == "cutoff") {
    push("data: {\"type\":\"delta\",\"te");
    return frames;
  }
  if (s.name == "unfinished") return frames;
  // The token counts are rough figures: a 5000-byte picture and a 20-byte question give 100 + 50 +
  // 20 = 170 input tokens.
  ordered_json done = {{"type", "done"},
                       {"usage", {{"input_tokens", 100 + f.picture_bytes / 100 + f.question.size()},
                                  {"output_tokens", answer.size() / 4}}},
                       {"credits_remaining", f.credits_left},
                       {"allowance", {{"unit", "credits"}, {"remaining", f.credits_left}}},
                       {"thread_id", "thr-" + std::to_string(f.ask)},
                       {"signature", "sig-" + std::to_string(f.ask)},
                       {"follow_ups_per_capture", 3},
                       {"follow_ups_this_week", {{"remaining", 20}, {"resets_at", week_from_now()}}}};
  push(event(done, eol));
  // These bytes follow the done event, so a client that reads on meets a late delta and a line of
  // invalid UTF-8.
  if (s.name == "trailing") push("data: {\"type\":\"delta\",\"text\":\"late\"}" + eol + eol + "garbage\xff" + eol);
  if (s.name == "split") {
    // Re-cut every frame into 3-byte pieces, CR and LF of a pair apart.
    std::vector<Frame> split;
    for (const auto& fr : frames) {
      for (std::size_t i = 0; i < fr.bytes.size(); i += 3) split.push_back(Frame{fr.bytes.substr(i, 3), 1, false});
    }
    return split;
  }
  return frames;
}

}  // namespace borvix::server
