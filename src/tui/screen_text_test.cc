/*
 * Checks that outside text shows pictures in place of control characters and U+FFFD for C1
 * controls and bad bytes, that a byte cut never splits a character, and that for_screen cuts
 * before it replaces.
 */
#include "tui/screen_text.h"
#include "utf8.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

// The NUL case passes its length, 13, because the literal would otherwise end at the NUL; U+00A0
// and U+00BF lie outside the C1 range, so they pass through unchanged.
TEST(HarmlessTest, ShowsControlCharactersAsPictures) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text, déjà vu ✓", "plain text, déjà vu ✓"},
      {"lines\n\tand tabs\n", "lines\n\tand tabs\n"},
      {"crlf\r\nline", "crlf\nline"},
      {"over\rwrite", "overwrite"},
      {"\x1b]0;window title\x07", "␛]0;window title␇"},
      {"\x1b]52;c;cm0gLXJmIH4=\x1b\\", "␛]52;c;cm0gLXJmIH4=␛\\"},
      {"\x1b[2J\x1b[31mred", "␛[2J␛[31mred"},
      {std::string("nul\0bell\x07"
                   "del\x7f",
                   13),
       "nul␀bell␇del␡"},
      {"\xc2\x9b"
       "31m and \xc2\x9d"
       "0;t\xc2\x9c",
       "\xEF\xBF\xBD"
       "31m and \xEF\xBF\xBD"
       "0;t\xEF\xBF\xBD"},
      {"\xc2\xa0nbsp \xc2\xbf", "\xc2\xa0nbsp \xc2\xbf"},
      {"bad \x9b byte \xff", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(harmless(c.text), c.shown) << c.text;
}

TEST(CutAtBytesTest, NeverEndsInsideACharacter) {
  std::string text = "ab✓cd";  // ✓ is three bytes, at 2..4
  EXPECT_EQ(utf8::cut_at_bytes(text, 100), text);
  EXPECT_EQ(utf8::cut_at_bytes(text, 7), text);
  EXPECT_EQ(utf8::cut_at_bytes(text, 6), "ab✓c");
  EXPECT_EQ(utf8::cut_at_bytes(text, 5), "ab✓");
  // Limits 3 and 4 fall inside ✓, so the cut backs up to its lead byte at 2.
  EXPECT_EQ(utf8::cut_at_bytes(text, 4), "ab");
  EXPECT_EQ(utf8::cut_at_bytes(text, 3), "ab");
  EXPECT_EQ(utf8::cut_at_bytes(text, 2), "ab");
  EXPECT_EQ(utf8::cut_at_bytes(text, 0), "");
}

TEST(ForScreenTest, CutsThenMakesHarmless) {
  EXPECT_EQ(for_screen("short \x1b[2J", 100), "short ␛[2J");
  // The cut counts raw bytes: 9 bytes cut to 4 keep ESC and abc, and 9 - 4 = 5 are reported,
  // although the picture for ESC is itself three bytes.
  EXPECT_EQ(for_screen("\x1b"
                       "abcdefgh",
                       4),
            "␛abc ...(5 bytes not shown)");
}

}  // namespace
}  // namespace tui
