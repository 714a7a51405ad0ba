/*
 * Checks the editing rules of the prompt on a bare PromptState, without an overlay or a font.
 * Edits go through the prompt_ functions, which change the text, the caret and anchor, and the
 * undo and redo lists together, and most of which return whether anything changed. Caret and
 * anchor count characters while the text is UTF-8, so tests with a two-byte character make the
 * difference visible. Some tests write the fields directly to reach a state quickly, and must then
 * keep caret and anchor within the text.
 */
#include <gtest/gtest.h>

#include "borvix/capture/overlay/prompt_state.hpp"

namespace borvix::capture {
namespace {

void type(PromptState& p, std::u32string_view s) {
  // The result is ignored, so a character the prompt refuses is dropped without a failure.
  for (char32_t c : s) prompt_insert_char(p, c);
}

TEST(OverlayPrompt, TypingRunsAreOneUndoStepEndingAfterASpace) {
  PromptState p;
  type(p, U"ab cd");
  // The space closes the first run, so the steps are "ab " and "cd", and the first undo removes
  // just "cd".
  EXPECT_TRUE(prompt_undo(p));
  EXPECT_EQ(p.text, "ab ");
  EXPECT_TRUE(prompt_undo(p));
  EXPECT_EQ(p.text, "");
  EXPECT_TRUE(prompt_redo(p));
  EXPECT_TRUE(prompt_redo(p));
  EXPECT_EQ(p.text, "ab cd");
  EXPECT_EQ(p.caret, 5u);
}

TEST(OverlayPrompt, DeletionRunsBackwardAndForwardAreOneStep) {
  PromptState p;
  type(p, U"hello");
  prompt_move_left(p, false);
  prompt_move_left(p, false);
  // From "hel|lo" the three deletions give "he|lo", "he|o" and "h|o". The change of direction does
  // not start a new step, so one undo brings back the word and the caret at 3.
  EXPECT_TRUE(prompt_delete_backward(p));
  EXPECT_TRUE(prompt_delete_forward(p));
  EXPECT_TRUE(prompt_delete_backward(p));
  EXPECT_EQ(p.text, "ho");
  ASSERT_TRUE(prompt_undo(p));
  EXPECT_EQ(p.text, "hello");
  EXPECT_EQ(p.caret, 3u);
}

TEST(OverlayPrompt, WordDeletionTakesTheSpacesFirstThenTheWord) {
  PromptState p;
  type(p, U"hello world   ");
  EXPECT_TRUE(prompt_delete_word_backward(p));
  EXPECT_EQ(p.text, "hello world");
  EXPECT_TRUE(prompt_delete_word_backward(p));
  EXPECT_EQ(p.text, "hello ");
  prompt_move_home(p, false);
  // Forward from the start takes the word and leaves the space behind it.
  EXPECT_TRUE(prompt_delete_word_forward(p));
  EXPECT_EQ(p.text, " ");
  EXPECT_EQ(p.caret, 0u);
}

TEST(OverlayPrompt, CharactersOutsideTheSetChangeNothing) {
  PromptState p;
  for (char32_t c : {U'\u00E9', U'\U0001F600', U'\t', U'\n'}) EXPECT_FALSE(prompt_insert_char(p, c));
  EXPECT_TRUE(p.text.empty());
  // A refused character must not open an undo step, or the next undo would seem to do nothing.
  EXPECT_TRUE(p.undo.empty());
  EXPECT_TRUE(prompt_insert_char(p, U'\u00D7'));
  EXPECT_EQ(p.text, "\xC3\x97");
}

TEST(OverlayPrompt, PasteNormalisesWhiteSpaceAndDropsWhatThePromptCannotShow) {
  // Each run of white space becomes one space, the accented letter is dropped, and the space left
  // at the end is trimmed.
  auto cleaned = normalize_pasted_text("a\tb\n\nc \xC3\xA9");
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(*cleaned, "a b c");
  EXPECT_FALSE(normalize_pasted_text(" \t\xF0\x9F\x98\x80 \n"));
  EXPECT_EQ(*normalize_pasted_text("  x  y  "), "x y");

  PromptState p;
  type(p, U"12345");
  prompt_select_all(p);
  EXPECT_TRUE(prompt_paste(p, cleaned));
  EXPECT_EQ(p.text, "a b c");
  // Pasting nothing adds no step, so the undo below still reverts the earlier paste and restores
  // the replaced selection.
  EXPECT_FALSE(prompt_paste(p, std::nullopt));
  ASSERT_TRUE(prompt_undo(p));
  EXPECT_EQ(p.text, "12345");
}

TEST(OverlayPrompt, TheCharacterLimitStopsTypingAndPastingButStillDeletesASelection) {
  PromptState p;
  p.text.assign(PROMPT_MAX_CHARS - 1, 'x');
  p.caret = p.anchor = PROMPT_MAX_CHARS - 1;
  // One place is free, so the paste is cut to its first character instead of being refused.
  EXPECT_TRUE(prompt_paste(p, std::string("abc")));
  EXPECT_EQ(prompt_char_count(p), PROMPT_MAX_CHARS);
  EXPECT_EQ(p.text.back(), 'a');
  EXPECT_FALSE(prompt_insert_char(p, U'z'));
  // Two characters are now selected; removing them and adding one leaves the count one below the
  // limit.
  p.anchor = PROMPT_MAX_CHARS - 2;
  EXPECT_TRUE(prompt_insert_char(p, U'z'));  // the selection goes, then z fits again
  EXPECT_EQ(prompt_char_count(p), PROMPT_MAX_CHARS - 1);
}

TEST(OverlayPrompt, UndoHistoryKeepsTheNewestHundredSteps) {
  PromptState p;
  // Each line feed is a step of its own, so the 101st pushes out the oldest, and undoing cannot
  // get back past the first line feed.
  for (int i = 0; i < 101; ++i) prompt_insert_newline(p);
  EXPECT_EQ(p.undo.size(), UNDO_LIMIT);
  int undone = 0;
  while (prompt_undo(p)) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(p.text, "\n");  // the first step's state, not the empty text
  EXPECT_EQ(p.undo.size() + p.redo.size(), UNDO_LIMIT);
}

TEST(OverlayPrompt, EmptyHistoriesLeaveTheGroupAlone) {
  PromptState p;
  prompt_insert_char(p, U'a');
  p.undo.clear();
  EXPECT_FALSE(prompt_undo(p));
  EXPECT_FALSE(prompt_redo(p));
  EXPECT_EQ(p.group, EditGroup::Typing);
}

TEST(OverlayPrompt, CaretMovesCollapseSelectionsAndHomeEndSpanTheWholeText) {
  PromptState p;
  type(p, U"one two");
  prompt_insert_newline(p);
  type(p, U"three");
  p.anchor = 2;
  p.caret = 6;
  // With a selection, a plain move goes to its near end, here 2, and not one place left of the
  // caret.
  EXPECT_TRUE(prompt_move_left(p, false));
  EXPECT_EQ(p.caret, 2u);
  EXPECT_EQ(p.anchor, 2u);
  p.anchor = 2;
  p.caret = 6;
  EXPECT_TRUE(prompt_move_right(p, false));
  EXPECT_EQ(p.caret, 6u);
  EXPECT_TRUE(prompt_move_home(p, false));
  EXPECT_EQ(p.caret, 0u);
  // The caret is already at the start with nothing selected, so the call reports no change.
  EXPECT_FALSE(prompt_move_home(p, false));
  EXPECT_TRUE(prompt_move_end(p, true));
  EXPECT_EQ(p.caret, 13u);
  EXPECT_EQ(p.anchor, 0u);
  EXPECT_EQ(*prompt_selected_text(p), "one two\nthree");
  // The text has 13 characters. The first jump lands on "three" at 8, the second crosses the line
  // feed to "two" at 4.
  EXPECT_TRUE(prompt_move_word_left(p, false));
  EXPECT_EQ(p.caret, 8u);
  EXPECT_TRUE(prompt_move_word_left(p, false));
  EXPECT_EQ(p.caret, 4u);
  EXPECT_TRUE(prompt_move_word_right(p, true));
  EXPECT_EQ(p.caret, 7u);
  EXPECT_EQ(p.anchor, 4u);
  EXPECT_FALSE(prompt_move_vertical(p, std::nullopt, false));
  // A target past the end is clamped to the text length, 13.
  EXPECT_TRUE(prompt_move_vertical(p, 99, false));
  EXPECT_EQ(p.caret, 13u);
}

TEST(OverlayPrompt, ReadingTrimsAndSelectsByCharacter) {
  PromptState p;
  p.text = " \n \t";
  EXPECT_FALSE(trimmed_prompt_text(p));
  EXPECT_FALSE(prompt_selected_text(p));
  // The literal is split because the hex escape would otherwise take in the digit 3 as well.
  p.text = "  2\xC3\x97" "3 \n";
  EXPECT_EQ(*trimmed_prompt_text(p), "2\xC3\x97" "3");
  // Characters 3 to 4 hold the two-byte sign; counted in bytes, the range would cut it in half.
  p.anchor = 3;
  p.caret = 4;
  EXPECT_EQ(*prompt_selected_text(p), "\xC3\x97");
  EXPECT_TRUE(prompt_cut(p));
  EXPECT_EQ(p.text, "  23 \n");
}

}  // namespace
}  // namespace borvix::capture
