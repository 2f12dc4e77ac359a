// Reading options as getopt_long does: clusters, values attached or in the
// next word, abbreviated long options, "--", and stopping at the first
// operand.
#include "option_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel_core {
namespace {

constexpr std::string_view kValues[] = {"directory", "file"};
constexpr std::string_view kFlags[] = {"extract", "exclude"};
const OptionSyntax kSyntax{"Cf", "i", kValues, kFlags};

// Each option as "letter or name=value" (no "=" without a value), then the
// operands.
std::string shown(const std::vector<std::string_view>& words, const OptionSyntax& syntax) {
  ReadWords read = read_options(words, syntax);
  std::string out;
  for (const Option& o : read.options) {
    out += o.letter ? std::string(1, o.letter) : "--" + std::string(o.name);
    if (o.value) out += "=" + std::string(*o.value);
    out += " ";
  }
  out += "|";
  for (size_t i : read.operands) out += " " + std::string(words[i]);
  return out;
}

TEST(OptionWordsTest, ReadsAsGetoptDoes) {
  struct Case {
    std::vector<std::string_view> words;
    std::string expected;
  };
  const Case cases[] = {
      {{"-xvf", "a.tar", "m"}, "x v f=a.tar | m"},
      {{"-fa.tar", "-C/x"}, "f=a.tar C=/x |"},
      {{"-i.bak", "-i", "f"}, "i=.bak i | f"},  // an attached-only value never takes a word
      {{"--dir", "/x", "--file=a", "--ex"}, "--directory=/x --file=a --ex |"},  // --ex: ambiguous
      {{"--extract=1", "--exclude", "p"}, "--extract=1 --exclude | p"},
      {{"a", "-C", "d", "b", "--", "-f"}, "C=d | a b -f"},  // options among operands
      {{"-", "-f"}, "f | -"},
      {{"-C"}, "C |"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.words, kSyntax), c.expected) << c.expected;
}

TEST(OptionWordsTest, WrappersStopAtTheirFirstOperand) {
  OptionSyntax stops = kSyntax;
  stops.permutes = false;
  EXPECT_EQ(shown({"-C", "d", "cmd", "-f", "x"}, stops), "C=d | cmd -f x");
  EXPECT_EQ(shown({"--", "-C"}, stops), "| -C");
}

}  // namespace
}  // namespace ostrel_core
