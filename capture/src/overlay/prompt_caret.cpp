// Caret and selection moves of the prompt box. None records an undo step; all
// close an open typing or deletion run.
#include "borvix/capture/overlay/prompt_state.hpp"
#include "borvix/common/text.hpp"

namespace borvix::capture {

namespace {

// Moves the caret to `to`; without `extend` the anchor follows. Reports
// whether caret or anchor moved.
bool place(PromptState& p, std::uint64_t to, bool extend) {
  // Worked out before the writes below. Without extend, an anchor that has to collapse counts as a
  // move too: caret 3, anchor 1 and target 3 give true, because the highlight disappears.
  bool moved = p.caret != to || (!extend && p.anchor != to);
  p.caret = to;
  if (!extend) p.anchor = to;
  return moved;
}

std::uint64_t word_left(const std::u32string& s, std::uint64_t i) {
  // Skips white space first, then the word before it: in "ab cd " index 6 goes to 5 and then to 3.
  // The clamp keeps s[i - 1] in range for a stale caret.
  i = std::min<std::uint64_t>(i, s.size());
  while (i > 0 && text::is_white_space(s[i - 1])) --i;
  while (i > 0 && !text::is_white_space(s[i - 1])) --i;
  return i;
}

// Ends after the next word, not at its start: in "ab cd" index 2 goes past the space to 3 and then
// to 5.
std::uint64_t word_right(const std::u32string& s, std::uint64_t i) {
  while (i < s.size() && text::is_white_space(s[i])) ++i;
  while (i < s.size() && !text::is_white_space(s[i])) ++i;
  return i;
}

}  // namespace

void prompt_set_caret(PromptState& p, std::uint64_t index) {
  auto n = prompt_char_count(p);
  p.caret = p.anchor = std::min<std::uint64_t>(index, n);
  p.group = EditGroup::Idle;
}

// The anchor is left alone, so it stays the fixed end of the selection.
bool prompt_extend_selection(PromptState& p, std::uint64_t index) {
  p.group = EditGroup::Idle;
  auto to = std::min<std::uint64_t>(index, prompt_char_count(p));
  bool moved = p.caret != to;
  p.caret = to;
  return moved;
}

bool prompt_select_all(PromptState& p) {
  p.group = EditGroup::Idle;
  auto n = prompt_char_count(p);
  // A full selection made backwards, with the anchor at the end, does not match; it is turned
  // round and reported as a change.
  if (n == 0 || (p.anchor == 0 && p.caret == n)) return false;
  p.anchor = 0;
  p.caret = n;
  return true;
}

bool prompt_move_left(PromptState& p, bool extend) {
  p.group = EditGroup::Idle;
  if (extend) return p.caret > 0 ? place(p, p.caret - 1, true) : false;
  // Without extend, a selection collapses to its lower end instead of stepping: caret 5 and anchor
  // 2 give 2.
  if (p.caret != p.anchor) return place(p, std::min(p.caret, p.anchor), false);
  // The test for zero keeps the unsigned index from wrapping.
  return p.caret > 0 ? place(p, p.caret - 1, false) : false;
}

bool prompt_move_right(PromptState& p, bool extend) {
  p.group = EditGroup::Idle;
  auto n = prompt_char_count(p);
  if (extend) return p.caret < n ? place(p, p.caret + 1, true) : false;
  // Mirror of the left move: the selection collapses to its upper end, so caret 2 and anchor 5
  // give 5.
  if (p.caret != p.anchor) return place(p, std::max(p.caret, p.anchor), false);
  return p.caret < n ? place(p, p.caret + 1, false) : false;
}

bool prompt_move_word_left(PromptState& p, bool extend) {
  p.group = EditGroup::Idle;
  // Starts from the caret even when a selection stands, unlike the single-step moves, which
  // collapse it first.
  return place(p, word_left(text::to_u32(p.text), p.caret), extend);
}

bool prompt_move_word_right(PromptState& p, bool extend) {
  p.group = EditGroup::Idle;
  return place(p, word_right(text::to_u32(p.text), p.caret), extend);
}

bool prompt_move_home(PromptState& p, bool extend) {
  p.group = EditGroup::Idle;
  bool was_home = p.caret == 0 && p.anchor == 0;
  p.caret = 0;
  if (!extend) p.anchor = 0;
  return !was_home;
}

bool prompt_move_end(PromptState& p, bool extend) {
  p.group = EditGroup::Idle;
  auto n = prompt_char_count(p);
  bool was_end = p.caret == n && p.anchor == n;
  p.caret = n;
  if (!extend) p.anchor = n;
  return !was_end;
}

bool prompt_move_vertical(PromptState& p, std::optional<std::uint64_t> target, bool extend) {
  // No target, as prompt_index_beside_caret reports beyond the first or last line, leaves
  // everything as it was, an open typing run included.
  if (!target) return false;
  p.group = EditGroup::Idle;
  return place(p, std::min<std::uint64_t>(*target, prompt_char_count(p)), extend);
}

}  // namespace borvix::capture
