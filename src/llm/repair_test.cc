#include "llm/repair.h"

#include <gtest/gtest.h>

namespace llm {

TEST(RepairJsonTest, MendsOnlyTheThreeFaults) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "{}"},
      {"  \n", "{}"},
      {"\"command\": \"ls\"", "{\"command\": \"ls\"}"},
      {"{\"a\": 1,}", "{\"a\": 1}"},
      {"{\"a\": [1, 2, ]}", "{\"a\": [1, 2 ]}"},
      {"[1, 2, ]", "[1, 2 ]"},
      {"{\"a\": 1,\u3000}", "{\"a\": 1\u3000}"},  // ideographic space counts as white space
      {"{\"a\": {\"b\": 1,},}", "{\"a\": {\"b\": 1}}"},
      {"  {\"a\": \",}\"}  ", "{\"a\": \",}\"}"},  // valid: trimmed, never altered inside
      {"{\"new\": \"line one\nline two\"}", "{\"new\": \"line one\\nline two\"}"},
      {"{\"a\": 1,\n\"b\": 2}", "{\"a\": 1,\n\"b\": 2}"},  // line feed between members is fine
      {"{\"s\": \"a\\\\\"\n}", "{\"s\": \"a\\\\\"\n}"},    // escaped backslash closes the string
      {"{\"command\": \"ls\"", "{\"command\": \"ls\""},    // missing brace stays missing
      {"'a': 1", "'a': 1"},                                // still invalid, and so is {'a': 1}
      {"{'a': 1,}", "{'a': 1}"},
      {"42", "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(repair_json(c.in), c.out) << c.in;
}

TEST(RepairJsonTest, TrailingCommaHelperKeepsWhitespaceAndOtherCommas) {
  EXPECT_EQ(regex_lite_trailing_comma("[1, 2,  ]", ']'), "[1, 2  ]");
  EXPECT_EQ(regex_lite_trailing_comma("[1, 2,  ]", '}'), "[1, 2,  ]");
  EXPECT_EQ(regex_lite_trailing_comma("a,", '}'), "a,");
  EXPECT_EQ(regex_lite_trailing_comma("a,  ", '}'), "a,  ");
  EXPECT_EQ(regex_lite_trailing_comma("{a,\xC2\xA0}", '}'), "{a\xC2\xA0}");
}

TEST(ParseToolArgsTest, ParsesRepairedTextOrFailsWithTheFixedMessage) {
  auto ok = parse_tool_args("\"path\": \"src\"\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), nlohmann::json({{"path", "src"}}));
  auto bad = parse_tool_args("{\"command\": \"ls\"");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Failed to parse tool call arguments after repair");
  ASSERT_NE(bad.error().cause(), nullptr);
}

}  // namespace llm
