// Drawing the text being typed after the prompt: lines after the first are
// indented to the prompt's width, long lines wrap at the terminal's width, and
// the cursor stands at the column the text before it takes (wide characters
// two columns, combining marks none). Only the rows the input occupies are
// ever rewritten.
#pragma once

#include <string>
#include <string_view>

#include "tui/terminal.h"

namespace tui {

struct ScreenPos {
  int row = 0;  // counted from the prompt's row
  int col = 0;
  bool operator==(const ScreenPos&) const = default;
};

struct Layout {
  std::string body;  // the text as written after the prompt, line breaks and indents included
  ScreenPos end;     // where writing the body leaves the terminal's cursor
  ScreenPos cursor;  // where the cursor belongs
};

// Where the text goes on a terminal `columns` wide when it starts at column
// `indent`, the width of the prompt.
Layout lay_out(std::string_view text, size_t cursor, int columns, int indent);

// The prompt: "> ", the ">" in bold unless `plain`.
std::string prompt_text(bool plain);

class InputView {
 public:
  // The prompt is "> ", the ">" in bold unless `plain`.
  InputView(Terminal& terminal, bool plain);

  // Writes the prompt and the whole text again, and places the cursor.
  void draw(std::string_view text, size_t cursor);
  // Only moves the cursor; the text is as last drawn.
  void move_cursor(std::string_view text, size_t cursor);
  // Puts the terminal's cursor on the last row of the text, so that what is
  // written next comes below it.
  void leave(std::string_view text);
  // Something else was written: the next draw starts on the current row.
  void forget();

 private:
  Terminal& terminal_;
  std::string prompt_;
  int columns_ = 80;        // the width the text was last drawn for
  int rows_ = 1;            // how many rows it took
  ScreenPos cursor_{0, 2};  // where the terminal's cursor is
};

}  // namespace tui
