// The text being typed and the cursor in it, with the edits the line editor's
// keys make. The cursor is a byte offset that stays on a character boundary
// and never inside a character with its combining marks; lines are separated
// by "\n"; a word is a run of letters and digits.
#pragma once

#include <string>
#include <string_view>

namespace tui {

class EditBuffer {
 public:
  const std::string& text() const { return text_; }
  size_t cursor() const { return cursor_; }
  // Replaces the text; the cursor goes to its end.
  void set(std::string text);

  void insert(std::string_view text);
  void backspace();       // the character before the cursor
  void delete_forward();  // the character under the cursor
  void left();
  void right();
  void word_left();   // to the start of this or the previous word
  void word_right();  // to the end of this or the next word
  void line_start();
  void line_end();
  // Moves to the line above / below, to the column nearest the cursor's;
  // false when the cursor is on the first / last line already.
  bool line_up();
  bool line_down();

  // Cut text goes where yank() takes it from.
  void kill_to_line_start();
  void kill_to_line_end();  // at the end of a line, joins the next one
  void kill_word_back();    // back to the previous white space
  void kill_word_forward();
  void yank();

  // When the cursor stands at the end of a line right after a backslash, the
  // backslash becomes a line break; false otherwise.
  bool break_line_at_backslash();

 private:
  void kill(size_t from, size_t to);
  size_t line_start_of(size_t pos) const;
  size_t line_end_of(size_t pos) const;
  size_t offset_at_column(size_t line_start, size_t column) const;

  std::string text_;
  size_t cursor_ = 0;
  std::string killed_;
};

}  // namespace tui
