/*
 * Checks lossy decoding, the held-back ending, Unicode-only trimming and boundary stepping against
 * hand-built byte strings.
 */
#include "utf8.h"

#include <gtest/gtest.h>

// The surrogate case gets three replacements: 0xA0 is above 0xED's upper bound 0x9F, so 0xED
// stands alone, and each following continuation byte becomes a bad lead of its own.
TEST(Utf8Test, LossyReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},              // truncated euro sign: one replacement
      {"\xE2\x82z", "\xEF\xBF\xBDz"},            // cut short by an ASCII byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte replaced
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::lossy(c.in), c.out) << c.in;
}

TEST(Utf8Test, IncompleteTailCountsOnlyAPrefixThatCanStillComplete) {
  EXPECT_EQ(utf8::incomplete_tail("ab"), 0u);
  EXPECT_EQ(utf8::incomplete_tail("a\xC3"), 1u);
  EXPECT_EQ(utf8::incomplete_tail("a\xE2\x82"), 2u);
  // Three bytes of a four-byte character have arrived, and all of them can still complete.
  EXPECT_EQ(utf8::incomplete_tail("\xF0\x9F\x98"), 3u);
  EXPECT_EQ(utf8::incomplete_tail("\xF0\x9F\x98\x80"), 0u);
  EXPECT_EQ(utf8::incomplete_tail("a\xFF"), 0u);      // never valid: replace now
  EXPECT_EQ(utf8::incomplete_tail("a\xE0\x80"), 0u);  // overlong start: replace now
}

TEST(Utf8Test, TrimRemovesUnicodeWhitespaceOnly) {
  // The no-break space and U+3000 at the end are trimmed along with the ASCII white space.
  EXPECT_EQ(utf8::trim(" \t\r\n x \xC2\xA0\xE3\x80\x80"), "x");
  EXPECT_EQ(utf8::trim("\xE2\x80\x8B"
                       "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
  EXPECT_EQ(utf8::trim(""), "");
  EXPECT_EQ(utf8::trim_start("  a "), "a ");
  EXPECT_EQ(utf8::trim_end("  a "), "  a");
}

TEST(Utf8Test, BoundariesAndCounts) {
  std::string s = "h\xC3\xA9llo";
  EXPECT_EQ(utf8::char_count(s), 5u);
  // é takes bytes 1 and 2, so the boundaries around it are 1 and 3.
  EXPECT_EQ(utf8::next_boundary(s, 1), 3u);
  EXPECT_EQ(utf8::prev_boundary(s, 3), 1u);
  std::string out;
  utf8::append(out, 0x1F600);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}
