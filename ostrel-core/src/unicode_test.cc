// Unicode helpers: decoding, letters and digits, lower-casing.
#include "unicode.h"

#include <gtest/gtest.h>

namespace ostrel_core {
namespace {

// Each bad input also checks that length stays 1: an invalid lead, an overlong form, a surrogate,
// a truncated sequence and a non-continuation byte.
TEST(UnicodeTest, DecodesValidUtf8AndRejectsInvalidSequences) {
  size_t length;
  EXPECT_EQ(decode_utf8("\xC3\xA9", 0, &length), U'\u00E9');
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(decode_utf8("\xF0\x9F\x98\x80", 0, &length), U'\U0001F600');
  EXPECT_EQ(length, 4u);
  for (const char* bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xC3("}) {
    EXPECT_EQ(decode_utf8(bad, 0, &length), kInvalidCodePoint) << bad;
    EXPECT_EQ(length, 1u);
  }
}

// Digits of other scripts and superscript two count, as category N*. Underscore, hyphen, spaces,
// dashes and an emoji do not.
TEST(UnicodeTest, LettersAndDigitsOfEveryScript) {
  for (char32_t c : {U'a', U'Z', U'7', U'\u00F1', U'\u0416', U'\u65E5', U'\u0663', U'\u00B2'}) {
    EXPECT_TRUE(is_alphanumeric(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U'_', U'-', U'/', U' ', U'\u00A0', U'\u2013', U'\U0001F600'}) {
    EXPECT_FALSE(is_alphanumeric(c)) << static_cast<uint32_t>(c);
  }
}

// U+0130 grows from two bytes to three. A bad byte after valid text still rejects the whole text.
TEST(UnicodeTest, LowerCasesEveryScriptAndRefusesInvalidText) {
  EXPECT_EQ(to_lower("/Users/\xC3\x9Cnal/PROJ"), "/users/\xC3\xBCnal/proj");  // Ü
  EXPECT_EQ(to_lower("\xD0\x96"), "\xD0\xB6");                                // Cyrillic Zhe
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                               // İ
  EXPECT_EQ(to_lower(""), "");
  EXPECT_EQ(to_lower("a\xFF"), std::nullopt);
}

}  // namespace
}  // namespace ostrel_core
