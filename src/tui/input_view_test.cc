/*
 * Pins down the column rules of display_width and char_width, and where lay_out puts the text and
 * the cursor on a ten-column screen after a two-column prompt, by comparing each table row with
 * the function's result.
 */
#include "tui/input_view.h"

#include <gtest/gtest.h>

#include "tui/display_width.h"

namespace tui {
namespace {

// One row of the width table: UTF-8 text and the number of columns it should take.
struct WidthCase {
  const char* text;
  size_t width;
};

}  // namespace

TEST(DisplayWidthTest, WideCharactersTakeTwoColumnsAndMarksNone) {
  const WidthCase cases[] = {
      {"abc", 3},
      {"\xC3\xA9t\xC3\xA9", 3},                     // précomposed é
      {"e\xCC\x81", 1},                             // e and a combining acute
      {"\xE4\xB8\xAD\xE6\x96\x87", 4},              // 中文
      {"\xED\x95\x9C\xEA\xB8\x80", 4},              // 한글
      {"\xE3\x81\x8B\xE3\x83\x8A", 4},              // かナ
      {"\xEF\xBC\xA1", 2},                          // full-width A
      {"\xEF\xBD\xB1", 1},                          // half-width katakana
      {"\xF0\x9F\x98\x80", 2},                      // 😀
      {"\xF0\x9F\x9A\x80", 2},                      // 🚀
      {"\xE2\x9C\x85", 2},                          // ✅
      {"\xE2\x86\x92", 1},                          // →
      {"\xE2\x80\x8B", 0},                          // zero-width space
      {"\xEF\xB8\x8F", 0},                          // variation selector 16
      {"\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\x82", 2},  // हिं: a spacing and a combining sign
      {"\xF0\xA0\x80\x80", 2},                      // CJK extension B
      {"\xC2\xAD", 1},                              // soft hyphen
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
  // char_width takes a code point, not UTF-8 bytes; both of these are expected to take no columns.
  EXPECT_EQ(char_width(0x1B), 0);
  EXPECT_EQ(char_width(0x85), 0);
}

// body is what lay_out writes, end is the row and column where the text stops, and cursor_at is
// where the byte-offset cursor is shown, with rows counted from the prompt's row.
struct LayoutCase {
  const char* name;
  std::string text;
  size_t cursor;
  std::string body;
  ScreenPos end;
  ScreenPos cursor_at;
};

TEST(LayoutTest, WhereTheTextAndTheCursorGo) {
  // Ten columns wide, the text starting after a prompt two columns wide.
  const LayoutCase cases[] = {
      {"empty", "", 0, "", {0, 2}, {0, 2}},
      {"short", "abc", 1, "abc", {0, 5}, {0, 3}},
      {"a full first row", "abcdefgh", 8, "abcdefgh\r\n", {1, 0}, {1, 0}},
      {"a full row, cursor inside", "abcdefgh", 7, "abcdefgh\r\n", {1, 0}, {0, 9}},
      {"wrapped", "abcdefghij", 10, "abcdefghij", {1, 2}, {1, 2}},
      {"wide characters",
       "\xE4\xB8\xAD\xE6\x96\x87",
       3,
       "\xE4\xB8\xAD\xE6\x96\x87",
       {0, 6},
       {0, 4}},
      {"a wide character that does not fit goes to the next row",
       "abcdefg\xE4\xB8\xAD",
       7,
       "abcdefg\xE4\xB8\xAD",
       {1, 2},
       {1, 0}},
      {"a combining mark stays with its letter", "ae\xCC\x81x", 4, "ae\xCC\x81x", {0, 5}, {0, 4}},
      {"lines", "ab\ncd", 4, "ab\r\n  cd", {1, 4}, {1, 3}},
      {"cursor at a line's end", "ab\ncd", 2, "ab\r\n  cd", {1, 4}, {0, 4}},
      {"a full row ended by a line break", "abcdefgh\nx", 8, "abcdefgh\r\n  x", {1, 3}, {0, 9}},
      {"an empty last line", "ab\n", 3, "ab\r\n  ", {1, 2}, {1, 2}},
      {"a tab goes to the next multiple of four", "a\tb", 3, "a   b", {0, 7}, {0, 7}},
  };
  for (const auto& c : cases) {
    // Width 10 and prompt 2 leave eight columns on the first row. "abcdefgh" fills that row, so
    // the body ends with a line break and the end moves to row 1, column 0. "abcdefghij" is left
    // for the terminal to wrap and ends at row 1, column 2.
    Layout layout = lay_out(c.text, c.cursor, 10, 2);
    EXPECT_EQ(layout.body, c.body) << c.name;
    EXPECT_EQ(layout.end, c.end) << c.name;
    EXPECT_EQ(layout.cursor, c.cursor_at) << c.name;
  }
}

}  // namespace tui
