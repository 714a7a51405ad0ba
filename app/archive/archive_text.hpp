#pragma once
// The readable text of archived conversations: titles with inline markdown
// taken out, case-blind matching and excerpts around a match. Positions and
// lengths count Unicode scalar values, as the list page does.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace borvix::app {

inline constexpr std::size_t kTitleMaxChars = 90;
inline constexpr int kStripMaxDepth = 8;

// Removes inline code, emphasis and strike-through markers, keeping their
// text; code spans keep their inside as written. Markers nested deeper than
// `kStripMaxDepth` stay.
std::string strip_inline_markdown(std::string_view text, int depth = 0);

// The first line of an answer that still says something once markers are
// stripped, white space collapsed, cut at 90 characters with "…".
std::string archive_title(std::string_view answer);

// Splits at runs of white space and joins the pieces with one space.
std::string collapse_white_space(std::string_view text);

// Byte offset in `text` of the first match of `query`, comparing full Unicode
// lower-case forms; an empty query is found at 0.
std::optional<std::size_t> find_ignoring_case(std::string_view text, std::string_view query);

// About 120 characters around the first match, cut at word boundaries, with
// "…" where text was left out; none when `query` does not occur.
std::optional<std::string> excerpt_around(std::string_view text, std::string_view query);

}  // namespace borvix::app
