#include "tui/input_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "tui/display_width.h"
#include "utf8.h"

namespace tui {
namespace {

constexpr int kPromptWidth = 2;  // "> "
constexpr int kTabWidth = 4;
constexpr int kNarrowest = 8;  // narrower terminals are drawn as if this wide

// Walks through the text, keeping track of the row and column it reaches.
class Writer {
 public:
  Writer(int columns, int indent) : columns_(columns), indent_(indent), pos_{0, indent} {}

  // Writes a character `width` columns wide; the terminal moves a character
  // that does not fit on the row to the start of the next one.
  void put(std::string_view bytes, int width) {
    if (width > 0 && pos_.col + width > columns_) wrap();
    out_.body += bytes;
    pos_.col += width;
    line_width_ += width;
  }
  void put_tab() {
    int spaces = kTabWidth - line_width_ % kTabWidth;
    for (int i = 0; i < spaces; ++i) put(" ", 1);
  }
  void new_line() {
    out_.body += "\r\n" + std::string(static_cast<size_t>(indent_), ' ');
    pos_ = {pos_.row + 1, indent_};
    line_width_ = 0;
  }
  // The cursor stands here, before a character `next_width` columns wide (0
  // at the end of a line).
  void mark_cursor(int next_width, bool at_end) {
    if (pos_.col + std::max(next_width, 1) <= columns_) {
      out_.cursor = pos_;
    } else if (next_width > 0 || at_end) {
      out_.cursor = {pos_.row + 1, 0};  // where that character or the cursor wraps to
    } else {
      out_.cursor = {pos_.row, columns_ - 1};  // a full row that a line break ends
    }
  }
  Layout finish() {
    // A full last row leaves the terminal's cursor waiting in the last column;
    // a line break makes its place definite.
    if (pos_.col >= columns_) {
      out_.body += "\r\n";
      pos_ = {pos_.row + 1, 0};
    }
    out_.end = pos_;
    return std::move(out_);
  }

 private:
  void wrap() { pos_ = {pos_.row + 1, 0}; }
  int columns_;
  int indent_;
  ScreenPos pos_;
  int line_width_ = 0;
  Layout out_;
};

int drawn_width(char32_t c) {
  return c == '\t' ? 1 : char_width(c);
}

// The escape sequences that move the terminal's cursor from one place to another.
std::string movement(ScreenPos from, ScreenPos to) {
  if (from.row == to.row) {
    if (from.col > to.col) return fmt::format("\x1b[{}D", from.col - to.col);
    if (from.col < to.col) return fmt::format("\x1b[{}C", to.col - from.col);
    return "";
  }
  std::string out = from.row > to.row ? fmt::format("\x1b[{}A", from.row - to.row)
                                      : fmt::format("\x1b[{}B", to.row - from.row);
  out += "\r";
  if (to.col > 0) out += fmt::format("\x1b[{}C", to.col);
  return out;
}

}  // namespace

Layout lay_out(std::string_view text, size_t cursor, int columns, int indent) {
  Writer writer(std::max(columns, kNarrowest), indent);
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t c = utf8::decode_at(text, i, &len);
    if (i == cursor) writer.mark_cursor(c == '\n' ? 0 : drawn_width(c), false);
    if (c == '\n') {
      writer.new_line();
    } else if (c == '\t') {
      writer.put_tab();
    } else {
      writer.put(text.substr(i, len), char_width(c));
    }
    i += len;
  }
  if (cursor >= text.size()) writer.mark_cursor(0, true);
  return writer.finish();
}

std::string prompt_text(bool plain) {
  return plain ? "> " : "\x1b[1m>\x1b[0m ";
}

InputView::InputView(Terminal& terminal, bool plain)
    : terminal_(terminal), prompt_(prompt_text(plain)) {}

void InputView::draw(std::string_view text, size_t cursor) {
  columns_ = terminal_.columns();
  Layout layout = lay_out(text, cursor, columns_, kPromptWidth);
  std::string out;
  if (cursor_.row > 0) out += fmt::format("\x1b[{}A", cursor_.row);
  out += rows_ > 1 ? "\r\x1b[J" : "\r\x1b[2K";
  out += prompt_;
  out += layout.body;
  out += movement(layout.end, layout.cursor);
  terminal_.write(out);
  rows_ = layout.end.row + 1;
  cursor_ = layout.cursor;
}

void InputView::move_cursor(std::string_view text, size_t cursor) {
  ScreenPos to = lay_out(text, cursor, columns_, kPromptWidth).cursor;
  std::string out = movement(cursor_, to);
  if (!out.empty()) terminal_.write(out);
  cursor_ = to;
}

void InputView::leave(std::string_view text) {
  int last_row = lay_out(text, text.size(), columns_, kPromptWidth).end.row;
  if (last_row > cursor_.row) {
    terminal_.write(fmt::format("\x1b[{}B", last_row - cursor_.row));
    cursor_.row = last_row;
  }
}

void InputView::forget() {
  rows_ = 1;
  cursor_ = {0, 0};
}

}  // namespace tui
