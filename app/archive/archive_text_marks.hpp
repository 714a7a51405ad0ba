#pragma once
// Inline markdown markers taken out of archive titles, in one pass over the
// text: each marker's next span is remembered and looked for again only once
// the text before it is used up, so a line costs time in proportion to its
// length. Written over any character traits, so tests can count the reading.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace borvix::app::marks {

struct Marker {
  std::string_view text;
  bool recurse;  // inner text stripped again (not for code spans)
  bool flanked;  // must not touch letters, digits, "_" or itself outside
};

// Priority order: at one position the earlier marker wins ("**" before "*").
inline constexpr std::array<Marker, 6> kInlineMarkers{{
    {"`", false, false},
    {"**", true, false},
    {"__", true, false},
    {"*", true, true},
    {"_", true, true},
    {"~~", true, false},
}};

inline bool blocks_flank(char c, char marker) {
  bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alnum || c == '_' || c == marker;
}

struct Span {
  std::size_t open = 0;
  std::size_t close = 0;
};

template <class Traits>
class Stripper {
 public:
  using View = std::basic_string_view<char, Traits>;

  // Markers nested deeper than `max_depth` levels stay.
  explicit Stripper(int max_depth) : max_depth_(max_depth) {}

  void strip(View text, int depth, std::string& out) const {
    if (depth >= max_depth_) {
      out.append(text.data(), text.size());
      return;
    }
    // Per marker: its first valid span at or after `from`, read with the
    // rest starting at `from`; none found is remembered too.
    struct Next {
      bool read = false;
      std::size_t from = 0;
      std::optional<Span> span;
    };
    std::array<Next, kInlineMarkers.size()> next{};
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t best = kInlineMarkers.size();
      Span best_span;
      for (std::size_t i = 0; i < kInlineMarkers.size(); ++i) {
        const Marker& m = kInlineMarkers[i];
        Next& n = next[i];
        if (!n.read || (n.span && n.span->open < pos)) {
          n = Next{true, pos, first_span(text, pos, pos, m)};
        } else if (m.flanked && n.from < pos) {
          // Nothing stands before the start of the rest, so a candidate there
          // may be a span where it was not in the middle of the text.
          if (auto here = span_at(text, pos, pos, m)) n = Next{true, pos, here};
        }
        if (n.span && (best == kInlineMarkers.size() || n.span->open < best_span.open)) {
          best = i;
          best_span = *n.span;
        }
      }
      if (best == kInlineMarkers.size()) break;
      const Marker& m = kInlineMarkers[best];
      const std::size_t width = m.text.size();
      out.append(text.data() + pos, best_span.open - pos);
      View inner = text.substr(best_span.open + width, best_span.close - best_span.open - width);
      if (m.recurse) {
        strip(inner, depth + 1, out);
      } else {
        out.append(inner.data(), inner.size());
      }
      pos = best_span.close + width;
    }
    if (pos < text.size()) out.append(text.data() + pos, text.size() - pos);
  }

 private:
  // The span of `m` whose opening marker is at `open`, the rest of the text
  // starting at `rest`. Markers are ASCII, so byte positions are character
  // boundaries.
  static std::optional<Span> span_at(View text, std::size_t rest, std::size_t open, const Marker& m) {
    const char c = m.text.front();
    const View marker(m.text.data(), m.text.size());
    if (text.compare(open, marker.size(), marker) != 0) return std::nullopt;
    std::size_t inner = open + m.text.size();
    std::size_t close = text.find(c, inner);
    if (close == View::npos || close == inner) return std::nullopt;
    if (text.compare(close, marker.size(), marker) != 0) return std::nullopt;
    if (m.flanked) {
      if (open > rest && blocks_flank(text[open - 1], c)) return std::nullopt;
      std::size_t after = close + m.text.size();
      if (after < text.size() && blocks_flank(text[after], c)) return std::nullopt;
    }
    return Span{open, close};
  }

  // The first valid span of `m` whose opening marker is at or after `from`.
  static std::optional<Span> first_span(View text, std::size_t rest, std::size_t from, const Marker& m) {
    const View marker(m.text.data(), m.text.size());
    while (true) {
      std::size_t open = text.find(marker, from);
      if (open == View::npos) return std::nullopt;
      if (auto span = span_at(text, rest, open, m)) return span;
      from = open + 1;
    }
  }

  int max_depth_;
};

}  // namespace borvix::app::marks
