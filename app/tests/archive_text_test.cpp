// Stripping inline markers from archive titles: the same result as reading
// the text span by span from the start each time, for a cost that grows with
// the length of the line.
#include "app/archive/archive_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "app/archive/archive_text_marks.hpp"

namespace {

using namespace borvix::app;

// The rule read literally: at every step each marker's first valid span in
// the rest of the text is searched again from the start of the rest.
std::optional<marks::Span> reference_span(std::string_view text, const marks::Marker& m) {
  const char c = m.text.front();
  for (std::size_t from = 0;;) {
    std::size_t open = text.find(m.text, from);
    if (open == std::string_view::npos) return std::nullopt;
    from = open + 1;
    std::size_t inner = open + m.text.size();
    std::size_t close = text.find(c, inner);
    if (close == std::string_view::npos || close == inner || text.substr(close, m.text.size()) != m.text) continue;
    std::size_t after = close + m.text.size();
    if (m.flanked && ((open > 0 && marks::blocks_flank(text[open - 1], c)) ||
                      (after < text.size() && marks::blocks_flank(text[after], c))))
      continue;
    return marks::Span{open, close};
  }
}

std::string reference_strip(std::string_view text, int depth) {
  if (depth >= kStripMaxDepth) return std::string(text);
  std::string out;
  while (!text.empty()) {
    const marks::Marker* best = nullptr;
    marks::Span span;
    for (const auto& m : marks::kInlineMarkers) {
      auto found = reference_span(text, m);
      if (found && (!best || found->open < span.open)) {
        best = &m;
        span = *found;
      }
    }
    if (!best) {
      out += text;
      break;
    }
    std::size_t width = best->text.size();
    out += text.substr(0, span.open);
    std::string_view inner = text.substr(span.open + width, span.close - span.open - width);
    out += best->recurse ? reference_strip(inner, depth + 1) : std::string(inner);
    text.remove_prefix(span.close + width);
  }
  return out;
}

TEST(ArchiveTextStrip, MatchesTheRuleOnRandomText) {
  static const char* kPieces[] = {"*", "**", "_", "__", "`", "~~", "~", "a", "b", "1", " ", "é", "x_y", "**a**", "`c`"};
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1), length(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += kPieces[pick(rng)];
    ASSERT_EQ(strip_inline_markdown(text), reference_strip(text, 0)) << text;
  }
}

// Character traits that count every character the searches go over.
struct CountingTraits : std::char_traits<char> {
  static inline std::size_t read = 0;
  static const char* find(const char* s, std::size_t n, const char& c) {
    const char* at = std::char_traits<char>::find(s, n, c);
    read += at ? static_cast<std::size_t>(at - s) + 1 : n;
    return at;
  }
  static int compare(const char* a, const char* b, std::size_t n) {
    read += n;
    return std::char_traits<char>::compare(a, b, n);
  }
};

std::size_t characters_read(const std::string& line) {
  CountingTraits::read = 0;
  std::string out;
  marks::Stripper<CountingTraits>(kStripMaxDepth).strip({line.data(), line.size()}, 0, out);
  return CountingTraits::read;
}

TEST(ArchiveTextStrip, ReadsALongLineInTimeProportionalToItsLength) {
  // Many spans, and markers of every kind left open early on: each span
  // taken must not send the search for the open ones over the rest again.
  for (std::size_t spans : {2000u, 8000u}) {
    std::string line = "` ~~ __ ** * _ open: ";
    for (std::size_t i = 0; i < spans; ++i) line += (i % 2 ? "*em* " : "**strong** and _x_ ");
    EXPECT_LT(characters_read(line), 40 * line.size()) << line.size() << " bytes";
  }
}

}  // namespace
