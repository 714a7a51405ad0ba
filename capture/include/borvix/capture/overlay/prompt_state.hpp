#pragma once
// The overlay's prompt box: a small multi-line text field drawn by the overlay
// itself. Positions count Unicode scalar values, never bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvix::capture {

inline constexpr std::size_t PROMPT_MAX_CHARS = 2000;
inline constexpr std::size_t UNDO_LIMIT = 100;

enum class EditGroup : std::uint8_t { Typing = 0, Deleting = 1, Idle = 2 };

struct UndoRecord {
  std::string text;
  std::uint64_t caret = 0;
  std::uint64_t anchor = 0;
};

struct PromptState {
  std::string text;
  std::vector<UndoRecord> undo;  // newest last
  std::vector<UndoRecord> redo;  // newest last
  std::uint64_t caret = 0;
  std::uint64_t anchor = 0;
  bool focused = false;
  EditGroup group = EditGroup::Idle;
};

// Typed and pasted characters: printable ASCII and U+00D7.
bool prompt_accepts(char32_t c);

// Empties the prompt for a new freeze, keeping the text's storage.
void reset_prompt(PromptState& p);
std::size_t prompt_char_count(const PromptState& p);

// Editing, recorded for undo. Each returns whether anything changed.
bool prompt_insert_char(PromptState& p, char32_t c);
bool prompt_insert_newline(PromptState& p);
bool prompt_paste(PromptState& p, const std::optional<std::string>& text);
bool prompt_cut(PromptState& p);
bool prompt_delete_backward(PromptState& p);
bool prompt_delete_forward(PromptState& p);
bool prompt_delete_word_backward(PromptState& p);
bool prompt_delete_word_forward(PromptState& p);
bool prompt_undo(PromptState& p);
bool prompt_redo(PromptState& p);

// Building blocks without undo records of their own.
bool prompt_put_char(PromptState& p, char32_t c);
bool prompt_delete_selection(PromptState& p);
void prompt_remove_range(PromptState& p, std::size_t byte_start, std::size_t byte_end);

// Caret and selection.
void prompt_set_caret(PromptState& p, std::uint64_t index);
bool prompt_extend_selection(PromptState& p, std::uint64_t index);
bool prompt_select_all(PromptState& p);
bool prompt_move_left(PromptState& p, bool extend);
bool prompt_move_right(PromptState& p, bool extend);
bool prompt_move_word_left(PromptState& p, bool extend);
bool prompt_move_word_right(PromptState& p, bool extend);
bool prompt_move_home(PromptState& p, bool extend);
bool prompt_move_end(PromptState& p, bool extend);
bool prompt_move_vertical(PromptState& p, std::optional<std::uint64_t> target, bool extend);

// Reading.
std::optional<std::string> prompt_selected_text(const PromptState& p);
std::optional<std::string> trimmed_prompt_text(const PromptState& p);

// Clipboard text made fit for the prompt: white space becomes single spaces
// between words, characters the prompt cannot show are dropped; none when
// nothing is left.
std::optional<std::string> normalize_pasted_text(std::string_view clipboard_text);

}  // namespace borvix::capture
