/*
 * Derives the texts of the archive list from stored answers and questions: a one-line title, a
 * search that ignores case, and a short excerpt around the first hit. Searching folds the text
 * into characters plus a lower-cased sequence, matches there, and maps the hit back to a character
 * index or byte offset. Lengths and windows are counted in characters, so a cut does not split a
 * UTF-8 sequence.
 */
#include "app/archive/archive_text.hpp"

#include <unordered_map>
#include <vector>

#include "app/archive/archive_text_marks.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {

bool is_title_trim(char32_t c) {
  return text::is_white_space(c) || c == U'#' || c == U'>' || c == U'*' || c == U'-' || c == U'`' || c == U'_';
}

std::u32string trim_title_marks(std::u32string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_title_trim(s[b])) ++b;
  while (e > b && is_title_trim(s[e - 1])) --e;
  return std::u32string(s.substr(b, e - b));
}

// One character's full lower-case form, as the search compares it.
const std::u32string& lower_of(char32_t c) {
  // One cache per thread, so no lock is needed. The returned reference survives later insertions,
  // since unordered_map does not move its elements when it grows.
  thread_local std::unordered_map<char32_t, std::u32string> cache;
  auto it = cache.find(c);
  if (it != cache.end()) return it->second;
  std::u32string lowered;
  if (c < 0x80) {
    lowered.push_back(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
  } else {
    std::string one;
    text::append_utf8(one, c);
    lowered = text::to_u32(text::to_lower_full(one));
  }
  return cache.emplace(c, std::move(lowered)).first->second;
}

// A text as characters, with where each starts in the bytes and in the
// lower-cased sequence.
struct Folded {
  std::u32string chars;
  std::vector<std::size_t> byte_at;
  // Lower-casing can turn one character into several, so positions in chars and lower may drift
  // apart. If the first character lowers to two, the second has lower_at 2 but index 1.
  std::vector<std::size_t> lower_at;
  std::u32string lower;
};

Folded fold(std::string_view s) {
  Folded f;
  f.chars.reserve(s.size());
  f.byte_at.reserve(s.size());
  f.lower_at.reserve(s.size());
  f.lower.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    auto c = text::decode_next(s, pos);
    // An invalid byte is stepped over singly and stands as U+FFFD, so the loop moves on and
    // byte_at still gives true offsets.
    if (!c) {
      pos = start + 1;
      c = U'\uFFFD';
    }
    f.chars.push_back(*c);
    f.byte_at.push_back(start);
    f.lower_at.push_back(f.lower.size());
    if (*c < 0x80) {
      f.lower.push_back(*c >= U'A' && *c <= U'Z' ? *c - U'A' + U'a' : *c);
    } else {
      f.lower += lower_of(*c);
    }
  }
  return f;
}

std::u32string fold_query(std::string_view query) {
  std::u32string out;
  for (char32_t c : text::to_u32(query)) out += lower_of(c);
  return out;
}

// Index of the character where the first match starts.
std::optional<std::size_t> match_index(const Folded& f, const std::u32string& q) {
  // An empty query matches at 0, even in an empty text.
  if (q.empty()) return 0;
  for (std::size_t i = 0; i < f.chars.size(); ++i) {
    // Tried only where a character begins, so a hit cannot start inside a multi-character
    // lower-case form. Near the end compare sees a shorter tail, which is unequal.
    if (f.lower.compare(f.lower_at[i], q.size(), q) == 0) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string strip_inline_markdown(std::string_view text, int depth) {
  std::string out;
  out.reserve(text.size());
  marks::Stripper<std::char_traits<char>>(kStripMaxDepth).strip(text, depth, out);
  return out;
}

std::string collapse_white_space(std::string_view s) {
  std::u32string out;
  bool gap = false;
  for (char32_t c : text::to_u32(s)) {
    if (text::is_white_space(c)) {
      // A space is owed only once something has been written, and paid only when another character
      // follows, so both ends stay bare: "  a \n b " becomes "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(U' ');
    gap = false;
    out.push_back(c);
  }
  return text::from_u32(out);
}

std::string archive_title(std::string_view answer) {
  std::string line_found;
  std::size_t pos = 0;
  while (pos <= answer.size()) {
    std::size_t end = answer.find('\n', pos);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = answer.substr(pos, end - pos);
    if (end < answer.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first line with something left after stripping becomes the title; blank lines and rules
    // such as "---" are passed over.
    auto kept = trim_title_marks(text::to_u32(strip_inline_markdown(line)));
    if (!kept.empty()) {
      line_found = text::from_u32(kept);
      break;
    }
    if (end == answer.size()) break;
    pos = end + 1;
  }
  auto title = text::to_u32(collapse_white_space(line_found));
  if (title.size() <= kTitleMaxChars) return text::from_u32(title);
  // The ellipsis comes on top of the limit, so a cut title can be kTitleMaxChars + 1 characters
  // long.
  title.resize(kTitleMaxChars);
  while (!title.empty() && text::is_white_space(title.back())) title.pop_back();
  return text::from_u32(title) + "\u2026";
}

std::optional<std::size_t> find_ignoring_case(std::string_view text, std::string_view query) {
  if (query.empty()) return 0;
  auto folded = fold(text);
  auto at = match_index(folded, fold_query(query));
  if (!at) return std::nullopt;
  return folded.byte_at[*at];
}

std::optional<std::string> excerpt_around(std::string_view text, std::string_view query) {
  auto folded = fold(text);
  auto found = match_index(folded, fold_query(query));
  if (!found) return std::nullopt;
  const std::u32string& chars = folded.chars;
  const std::size_t m = *found;
  const std::size_t n = chars.size();
  // The window starts up to 30 characters before the hit and spans 120: a hit at 100 gives 70 to
  // 190, one at 10 gives 0 to 120.
  const std::size_t s = m < 30 ? 0 : m - 30;
  const std::size_t e = s + 120;
  std::size_t start = s;
  // Skips a word cut by the window's start by moving past the first white space before the hit;
  // without one the cut stays.
  if (s > 0) {
    for (std::size_t i = s; i < m; ++i) {
      if (text::is_white_space(chars[i])) {
        start = i + 1;
        break;
      }
    }
  }
  std::size_t end = e;
  if (e < n) {
    // Backs up to the last white space in the window, but not past the start of the hit; without
    // one the text is cut at e.
    for (std::size_t i = e; i > m; --i) {
      if (text::is_white_space(chars[i - 1])) {
        end = i - 1;
        break;
      }
    }
  } else {
    end = n;
  }
  if (end < start) end = start;
  std::string body = collapse_white_space(text::from_u32(std::u32string_view(chars).substr(start, end - start)));
  // Reached with an empty query on blank text, where there is a match but nothing to show.
  if (body.empty()) return std::nullopt;
  std::string out;
  if (s > 0) out += "\u2026";
  out += body;
  if (end < n) out += "\u2026";
  return out;
}

}  // namespace borvix::app
