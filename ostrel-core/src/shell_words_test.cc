// Pattern-form words: quoting, and brace expansion as bash does it (the
// expected words are what bash 5.2 prints for the same unquoted word).
#include "shell_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel_core {
namespace {

using Words = std::vector<std::string>;

TEST(ShellWordsTest, QuotingInPatternForm) {
  EXPECT_EQ(quote_pattern("a{b,c}*~/$`\\"), "a\\{b\\,c\\}\\*\\~\\/\\$\\`\\\\");
  EXPECT_EQ(quote_pattern("plain-name.txt"), "plain-name.txt");
  EXPECT_TRUE(has_unquoted("a$b", "$`"));
  EXPECT_FALSE(has_unquoted("a\\$b\\`", "$`"));
  EXPECT_TRUE(has_unquoted("a\\\\$b", "$"));  // the backslash is the quoted one
}

TEST(ShellWordsTest, BraceListsAndSequences) {
  struct Case {
    std::string word;
    Words words;
  } cases[] = {
      {"plain", {"plain"}},
      {"a{b,c}d", {"abd", "acd"}},
      {"{a,{b,c}}", {"a", "b", "c"}},
      {"x{,.bak}", {"x", "x.bak"}},
      {"{a,b}c{d,e}f", {"acdf", "acef", "bcdf", "bcef"}},
      {"{a,b{c,d}e}f", {"af", "bcef", "bdef"}},
      {"{1..3}", {"1", "2", "3"}},
      {"{3..1..2}", {"3", "1"}},
      {"{a..c}", {"a", "b", "c"}},
      {"{a..e..2}", {"a", "c", "e"}},
      {"{01..10..3}", {"01", "04", "07", "10"}},
      {"{-01..2}", {"-01", "000", "001", "002"}},
      {"{01..-2}", {"01", "00", "-1", "-2"}},
      {"{1..2..-0}", {"1", "2"}},  // the step's sign does not count, zero is one
      {"{+1..2}", {"1", "2"}},
      // characters between letters come out quoted (bash loses the backslash)
      {"{Y..a}", {"Y", "Z", "\\[", "\\\\", "\\]", "^", "_", "\\`", "a"}},
      {"x{1..2}{a,b}", {"x1a", "x1b", "x2a", "x2b"}},
      {"{1..2}{", {"1{", "2{"}},
      // braces that make no expansion stay literal
      {"{}", {"{}"}},
      {"{x}", {"{x}"}},
      {"a{b", {"a{b"}},
      {"{a..}", {"{a..}"}},
      {"{1..3a}", {"{1..3a}"}},
      {"{a..9}", {"{a..9}"}},
      {"{1..3..x}", {"{1..3..x}"}},
      {"{99999999999999999999..1}", {"{99999999999999999999..1}"}},
      {"{{a..b}..c}", {"{{a..b}..c}"}},
      {"{1..3a}{a,b}", {"{1..3a}a", "{1..3a}b"}},
      // a "{" that opens nothing is literal and the search goes on after it
      {"{a{b,c}}", {"{ab}", "{ac}"}},
      {"{a}{b,c}", {"{a}b", "{a}c"}},
      {"{{a,b}", {"{a", "{b"}},
      {"{a{,b}", {"{a", "{ab"}},
      {"{{1,2}..}", {"{1..}", "{2..}"}},
      {"{}a,b}", {"{}a,b}"}},  // "{}" starting a word is plain, as for find -exec
      // a "}" before the first separator is a plain character
      {"x{},y}", {"x}", "xy"}},
      {"}{.}.a,.}", {"}.}.a", "}."}},
      // an outer ".." opens the pair; then an inner comma makes a list of one
      {"{{1,2}..3}", {"1..3", "2..3"}},
      {"{1..2x{a,b}}", {"1..2xa", "1..2xb"}},
      {"{x{1..2}..y}", {"{x{1..2}..y}"}},
      // quoted braces and commas, and parameters, make no expansion
      {"\\{a,b\\}", {"\\{a,b\\}"}},
      {"{a\\,b}", {"{a\\,b}"}},
      {"{\\,,a}", {"\\,", "a"}},
      {"${X}{a,b}", {"${X}a", "${X}b"}},
      {"${X:-{a,b}}", {"${X:-{a,b}}"}},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_braces(c.word), c.words) << c.word;
}

TEST(ShellWordsTest, BracesLeftInAnExpandedWordAreQuoted) {
  EXPECT_EQ(quote_braces("{1..3}"), "\\{1..3\\}");
  EXPECT_EQ(quote_braces("a\\{b}c\\\\{"), "a\\{b\\}c\\\\\\{");
  EXPECT_EQ(expand_braces(quote_braces("{1..3}")), (Words{"\\{1..3\\}"}));
  EXPECT_EQ(unquote_pattern("\\{a\\,b\\}\\\\x\\"), "{a,b}\\x\\");
}

TEST(ShellWordsTest, TooManyWordsIsNoExpansion) {
  EXPECT_EQ(expand_braces("{1..256}")->size(), 256u);
  EXPECT_EQ(expand_braces("{1..257}"), std::nullopt);
  EXPECT_EQ(expand_braces("{a..z}{a..z}"), std::nullopt);
  EXPECT_EQ(expand_braces("{1..3}", 2), std::nullopt);
  EXPECT_EQ(expand_braces("{-9223372036854775808..9223372036854775807}"), std::nullopt);
  EXPECT_EQ(expand_braces("{1..2..-9223372036854775808}"), (Words{"{1..2..-9223372036854775808}"}));
  EXPECT_EQ(expand_braces(std::string(300, '{') + "a,b" + std::string(300, '}')), std::nullopt);
}

}  // namespace
}  // namespace ostrel_core
