// Prompt editing with undo grouping: a run of typing or of single-character
// deletions is one undo step; every other edit is a step of its own.
#include "borvix/capture/overlay/prompt_state.hpp"
#include "borvix/common/text.hpp"

namespace borvix::capture {

namespace {

// Caret and anchor count Unicode scalars while the text is UTF-8, so every index must pass through
// here before it touches bytes; U+00D7, for one, takes two of them.
std::size_t byte_at(const std::string& s, std::uint64_t index) { return text::byte_offset_of_scalar(s, index); }

// Must be taken before the edit, because undo restores exactly this state.
UndoRecord snapshot(const PromptState& p) { return UndoRecord{p.text, p.caret, p.anchor}; }

// Applies the recording rule after an edit: a change clears redo and pushes
// the snapshot (if one was taken), trimming the oldest past the limit.
void record(PromptState& p, std::optional<UndoRecord> snap, bool changed) {
  if (!changed) return;
  p.redo.clear();
  // An edit that continues a run brings no snapshot. The one pushed at the start of the run
  // already covers it, though redo is still cleared above.
  if (snap) {
    if (p.undo.size() >= UNDO_LIMIT) p.undo.erase(p.undo.begin());
    p.undo.push_back(std::move(*snap));
  }
}

char32_t char_at(const std::u32string& s, std::uint64_t i) { return i < s.size() ? s[i] : 0; }

}  // namespace

// A line feed is not accepted, so typing and pasting cannot add one; prompt_insert_newline gets it
// in by calling prompt_put_char directly.
bool prompt_accepts(char32_t c) { return (c >= 0x20 && c <= 0x7E) || c == 0xD7; }

void reset_prompt(PromptState& p) {
  p.text.clear();
  p.caret = p.anchor = 0;
  p.focused = false;
  p.undo.clear();
  p.redo.clear();
  p.group = EditGroup::Idle;
}

std::size_t prompt_char_count(const PromptState& p) { return text::count_scalars(p.text); }

// Takes byte offsets, not character indices. An end past the text is cut back, and an empty or
// reversed range does nothing.
void prompt_remove_range(PromptState& p, std::size_t byte_start, std::size_t byte_end) {
  if (byte_end > p.text.size()) byte_end = p.text.size();
  if (byte_start >= byte_end) return;
  p.text.erase(byte_start, byte_end - byte_start);
}

bool prompt_delete_selection(PromptState& p) {
  if (p.caret == p.anchor) return false;
  auto lo = std::min(p.caret, p.anchor);
  auto hi = std::max(p.caret, p.anchor);
  prompt_remove_range(p, byte_at(p.text, lo), byte_at(p.text, hi));
  // Both ends land on the lower index, the only one of the two that still names the same place
  // after the erase.
  p.caret = p.anchor = lo;
  return true;
}

// Neither filters the character nor records undo; both are left to the callers. The selection goes
// first so that it frees room: a full prompt with three characters selected still takes a new one,
// while a full prompt with no selection refuses it.
bool prompt_put_char(PromptState& p, char32_t c) {
  bool changed = prompt_delete_selection(p);
  if (prompt_char_count(p) < PROMPT_MAX_CHARS) {
    std::string enc;
    text::append_utf8(enc, c);
    p.text.insert(byte_at(p.text, p.caret), enc);
    p.caret = p.anchor = p.caret + 1;
    changed = true;
  }
  return changed;
}

bool prompt_insert_char(PromptState& p, char32_t c) {
  if (!prompt_accepts(c)) return false;
  std::optional<UndoRecord> snap;
  // Inside a typing run no snapshot is taken, so one undo goes back to before the run.
  if (p.group != EditGroup::Typing) snap = snapshot(p);
  bool changed = prompt_put_char(p, c);
  record(p, std::move(snap), changed);
  // White space belongs to the run it closes: typing "ab cd" makes two undo steps, "ab " and "cd".
  if (changed) p.group = text::is_white_space(c) ? EditGroup::Idle : EditGroup::Typing;
  return changed;
}

bool prompt_insert_newline(PromptState& p) {
  auto snap = snapshot(p);
  bool changed = prompt_put_char(p, U'\n');
  record(p, std::move(snap), changed);
  p.group = EditGroup::Idle;
  return changed;
}

bool prompt_paste(PromptState& p, const std::optional<std::string>& pasted) {
  if (!pasted) return false;
  // One snapshot ahead of the deletion makes the replaced selection and the pasted text a single
  // undo step.
  auto snap = snapshot(p);
  bool changed = prompt_delete_selection(p);
  std::size_t pos = 0;
  while (pos < pasted->size()) {
    auto c = text::decode_next(*pasted, pos);
    // After a failed decode the loop steps one byte itself; without that it could stay on the same
    // malformed byte forever.
    if (!c) {
      ++pos;
      continue;
    }
    if (!prompt_accepts(*c)) continue;
    // A paste that is too long is cut off at the limit, and what fitted is kept.
    if (prompt_char_count(p) >= PROMPT_MAX_CHARS) break;
    changed = prompt_put_char(p, *c) || changed;
  }
  record(p, std::move(snap), changed);
  p.group = EditGroup::Idle;
  return changed;
}

// Returns no text, so the caller has to read prompt_selected_text before calling this.
bool prompt_cut(PromptState& p) {
  auto snap = snapshot(p);
  bool changed = prompt_delete_selection(p);
  record(p, std::move(snap), changed);
  p.group = EditGroup::Idle;
  return changed;
}

namespace {

// One backward or forward single-character deletion, grouped with its run.
bool delete_one(PromptState& p, bool backward) {
  std::optional<UndoRecord> snap;
  // Backspace and forward delete share one group, so a mix of them is undone in a single step.
  if (p.group != EditGroup::Deleting) snap = snapshot(p);
  // A selection is the whole of the deletion; no neighbouring character goes with it.
  bool changed = prompt_delete_selection(p);
  if (!changed) {
    auto n = prompt_char_count(p);
    if (backward && p.caret > 0 && p.caret <= n) {
      // Both offsets are worked out from the old caret and the old text; the caret moves only
      // after the erase.
      prompt_remove_range(p, byte_at(p.text, p.caret - 1), byte_at(p.text, p.caret));
      p.caret = p.anchor = p.caret - 1;
      changed = true;
    } else if (!backward && p.caret < n) {
      prompt_remove_range(p, byte_at(p.text, p.caret), byte_at(p.text, p.caret + 1));
      changed = true;
    }
  }
  record(p, std::move(snap), changed);
  if (changed) p.group = EditGroup::Deleting;
  return changed;
}

// Removes one run of a single kind, white space or not, and is always its own undo step. Backward
// from the end of "ab  " it takes just the two spaces, where word_left would go on past "ab" as
// well.
bool delete_word(PromptState& p, bool backward) {
  auto snap = snapshot(p);
  bool changed = prompt_delete_selection(p);
  if (!changed) {
    auto chars = text::to_u32(p.text);
    std::uint64_t c = std::min<std::uint64_t>(p.caret, chars.size());
    if (backward && c > 0) {
      std::uint64_t i = c;
      if (text::is_white_space(chars[i - 1])) {
        while (i > 0 && text::is_white_space(chars[i - 1])) --i;
      } else {
        while (i > 0 && !text::is_white_space(chars[i - 1])) --i;
      }
      prompt_remove_range(p, byte_at(p.text, i), byte_at(p.text, c));
      p.caret = p.anchor = i;
      changed = i != c;
    } else if (!backward && c < chars.size()) {
      std::uint64_t i = c;
      // The kind of the first character decides how far the run reaches.
      bool white = text::is_white_space(chars[i]);
      while (i < chars.size() && text::is_white_space(char_at(chars, i)) == white) ++i;
      prompt_remove_range(p, byte_at(p.text, c), byte_at(p.text, i));
      changed = i != c;
    }
  }
  record(p, std::move(snap), changed);
  p.group = EditGroup::Idle;
  return changed;
}

// Moves one state between the stacks: the newest entry of one is restored, and the present state
// goes on the other so the step can be reversed. It bypasses record, which would clear redo. Undo
// and redo differ only in the order of the stacks.
bool step_history(PromptState& p, std::vector<UndoRecord>& from, std::vector<UndoRecord>& to) {
  if (from.empty()) return false;
  UndoRecord target = std::move(from.back());
  from.pop_back();
  to.push_back(snapshot(p));
  p.text = std::move(target.text);
  p.caret = target.caret;
  p.anchor = target.anchor;
  p.group = EditGroup::Idle;
  return true;
}

}  // namespace

bool prompt_delete_backward(PromptState& p) { return delete_one(p, true); }
bool prompt_delete_forward(PromptState& p) { return delete_one(p, false); }
bool prompt_delete_word_backward(PromptState& p) { return delete_word(p, true); }
bool prompt_delete_word_forward(PromptState& p) { return delete_word(p, false); }
bool prompt_undo(PromptState& p) { return step_history(p, p.undo, p.redo); }
bool prompt_redo(PromptState& p) { return step_history(p, p.redo, p.undo); }

std::optional<std::string> prompt_selected_text(const PromptState& p) {
  if (p.caret == p.anchor) return std::nullopt;
  auto lo = std::min(p.caret, p.anchor);
  auto hi = std::max(p.caret, p.anchor);
  // The slice takes a start and a count in characters, hence hi - lo and no byte offsets.
  return text::slice_scalars(p.text, lo, hi - lo);
}

std::optional<std::string> trimmed_prompt_text(const PromptState& p) {
  auto t = text::trim(p.text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Turns each run of white space, line feeds included, into one space and drops it at both ends: "
// a\n\n b " becomes "a b". Input with nothing left gives no value rather than an empty string.
std::optional<std::string> normalize_pasted_text(std::string_view in) {
  std::string out;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < in.size()) {
    auto c = text::decode_next(in, pos);
    if (!c) {
      ++pos;
      continue;
    }
    char32_t ch = text::is_white_space(*c) ? U' ' : *c;
    if (!prompt_accepts(ch)) continue;
    if (ch == U' ') {
      // The space is only noted here and written once another kept character follows, so none can
      // trail; one before the first character is never noted.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    text::append_utf8(out, ch);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace borvix::capture
