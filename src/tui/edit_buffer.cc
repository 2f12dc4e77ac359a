/*
 * Implements the edits of EditBuffer on UTF-8 text with a byte-offset cursor. Every move goes
 * through next_char and prev_char, which step over a character together with its combining marks.
 * Word motions chain two scans: first over separators, then over word characters. Kills store the
 * removed range in killed_ for yank, and vertical moves go through display columns.
 */
#include "tui/edit_buffer.h"

#include "tui/display_width.h"
#include "utf8.h"

namespace tui {
namespace {

char32_t char_at(std::string_view text, size_t pos) {
  size_t len;
  return utf8::decode_at(text, pos, &len);
}

// A combining mark or other character drawn together with the one before it.
bool joins_previous(char32_t c) {
  // The bound 0x300 keeps zero-width control characters such as tab and newline from being joined
  // to the character before them.
  return c >= 0x300 && char_width(c) == 0;
}

bool is_word(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  // Outside ASCII, any character that is not white space counts as a word character; inside ASCII
  // only letters and digits do, so "_" and "." separate words.
  return !utf8::is_whitespace(c);
}

// The start of the character (with its marks) after / before `pos`.
size_t next_char(std::string_view text, size_t pos) {
  pos = utf8::next_boundary(text, pos);
  while (pos < text.size() && joins_previous(char_at(text, pos))) {
    pos = utf8::next_boundary(text, pos);
  }
  return pos;
}

size_t prev_char(std::string_view text, size_t pos) {
  while (pos > 0) {
    pos = utf8::prev_boundary(text, pos);
    if (!joins_previous(char_at(text, pos))) break;
  }
  return pos;
}

// Steps back / forward while the character there passes the test.
template <class Test>
size_t back_while(std::string_view text, size_t pos, Test test) {
  while (pos > 0) {
    size_t prev = prev_char(text, pos);
    if (!test(char_at(text, prev))) break;
    pos = prev;
  }
  return pos;
}

template <class Test>
size_t forward_while(std::string_view text, size_t pos, Test test) {
  while (pos < text.size() && test(char_at(text, pos))) pos = next_char(text, pos);
  return pos;
}

bool not_word(char32_t c) {
  return !is_word(c);
}

bool not_space(char32_t c) {
  return !utf8::is_whitespace(c);
}

size_t word_start_before(std::string_view text, size_t pos) {
  // Example: in "foo bar" with the cursor at 7, the first scan stops at once on "r" and the second
  // walks back over "bar" to 4.
  return back_while(text, back_while(text, pos, not_word), is_word);
}

size_t word_end_after(std::string_view text, size_t pos) {
  return forward_while(text, forward_while(text, pos, not_word), is_word);
}

}  // namespace

void EditBuffer::set(std::string text) {
  text_ = std::move(text);
  cursor_ = text_.size();
}

void EditBuffer::insert(std::string_view text) {
  text_.insert(cursor_, text);
  cursor_ += text.size();
}

void EditBuffer::backspace() {
  size_t start = prev_char(text_, cursor_);
  text_.erase(start, cursor_ - start);
  cursor_ = start;
}

void EditBuffer::delete_forward() {
  text_.erase(cursor_, next_char(text_, cursor_) - cursor_);
}

void EditBuffer::left() {
  cursor_ = prev_char(text_, cursor_);
}

void EditBuffer::right() {
  cursor_ = next_char(text_, cursor_);
}

void EditBuffer::word_left() {
  cursor_ = word_start_before(text_, cursor_);
}

void EditBuffer::word_right() {
  cursor_ = word_end_after(text_, cursor_);
}

void EditBuffer::line_start() {
  cursor_ = line_start_of(cursor_);
}

void EditBuffer::line_end() {
  cursor_ = line_end_of(cursor_);
}

bool EditBuffer::line_up() {
  size_t start = line_start_of(cursor_);
  if (start == 0) return false;
  size_t column = display_width(std::string_view(text_).substr(start, cursor_ - start));
  cursor_ = offset_at_column(line_start_of(start - 1), column);
  return true;
}

bool EditBuffer::line_down() {
  size_t end = line_end_of(cursor_);
  if (end == text_.size()) return false;
  size_t start = line_start_of(cursor_);
  size_t column = display_width(std::string_view(text_).substr(start, cursor_ - start));
  cursor_ = offset_at_column(end + 1, column);
  return true;
}

void EditBuffer::kill_to_line_start() {
  kill(line_start_of(cursor_), cursor_);
}

void EditBuffer::kill_to_line_end() {
  size_t end = line_end_of(cursor_);
  // Example: in "ab\ncd", cursor 2 kills only the "\n" (2 to 3), while cursor 0 kills "ab" and
  // leaves the newline.
  kill(cursor_, end == cursor_ && end < text_.size() ? end + 1 : end);
}

void EditBuffer::kill_word_back() {
  // Skips white space, then any non-space characters, so punctuation attached to a word is killed
  // along with it.
  kill(back_while(text_, back_while(text_, cursor_, utf8::is_whitespace), not_space), cursor_);
}

void EditBuffer::kill_word_forward() {
  kill(cursor_, word_end_after(text_, cursor_));
}

void EditBuffer::yank() {
  insert(killed_);
}

bool EditBuffer::break_line_at_backslash() {
  // The backslash must be the byte just before the cursor, and the cursor must be at the end of
  // the line. Replacing one byte with one byte keeps the cursor offset valid.
  if (cursor_ == 0 || text_[cursor_ - 1] != '\\' || cursor_ != line_end_of(cursor_)) return false;
  text_[cursor_ - 1] = '\n';
  return true;
}

void EditBuffer::kill(size_t from, size_t to) {
  // An empty range returns early, so the previously killed text stays available for yank.
  if (from == to) return;
  killed_ = text_.substr(from, to - from);
  text_.erase(from, to - from);
  cursor_ = from;
}

size_t EditBuffer::line_start_of(size_t pos) const {
  // Searching from pos - 1 means a newline at pos itself ends this line, so a cursor at a line's
  // end maps to that line's start.
  size_t newline = pos == 0 ? std::string::npos : text_.rfind('\n', pos - 1);
  return newline == std::string::npos ? 0 : newline + 1;
}

size_t EditBuffer::line_end_of(size_t pos) const {
  return std::min(text_.find('\n', pos), text_.size());
}

size_t EditBuffer::offset_at_column(size_t line_start, size_t column) const {
  size_t end = line_end_of(line_start);
  size_t pos = line_start;
  size_t width = 0;
  while (pos < end) {
    size_t next = next_char(text_, pos);
    width += display_width(std::string_view(text_).substr(pos, next - pos));
    // Stops before a character that would pass the column, so a wide character straddling it
    // leaves the cursor before it; a short line leaves the cursor at the line's end.
    if (width > column) break;
    pos = next;
  }
  return pos;
}

}  // namespace tui
