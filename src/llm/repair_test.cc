#include "llm/repair.h"

#include <gtest/gtest.h>

#include <random>

#include "utf8.h"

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

namespace {

// The trailing-comma removal defined as rounds: drop ",}" and ",]", then every
// comma that only white space separates from a closer, until nothing changes.
std::string remove_commas_by_rounds(std::string text) {
  for (;;) {
    std::string before = text;
    for (const char* pair : {",}", ",]"}) {
      for (size_t at; (at = text.find(pair)) != std::string::npos;) text.erase(at, 1);
    }
    text = regex_lite_trailing_comma(regex_lite_trailing_comma(text, '}'), ']');
    if (text == before) return text;
  }
}

}  // namespace

TEST(RepairJsonTest, TrailingCommasOfAnyNumberGoInOnePassLikeRounds) {
  // Texts that begin with x are no JSON even without their commas, so
  // repair_json returns what the removal left, trimmed.
  std::mt19937 rng(7);
  const std::vector<std::string> parts = {",", " ", "}", "]", "a", "\xE3\x80\x80", "\n"};
  for (int round = 0; round < 3000; ++round) {
    std::string text = "x";
    for (size_t n = rng() % 12; n > 0; --n) text += parts[rng() % parts.size()];
    EXPECT_EQ(repair_json(text), utf8::trim(remove_commas_by_rounds(text))) << text;
  }
  std::string many = "[1" + std::string(60000, ',') + "]";
  EXPECT_EQ(repair_json(many), "[1]");
  std::string spaced = "{\"a\": [1";
  for (int i = 0; i < 60000; ++i) spaced += ", ";
  spaced += "]}";
  EXPECT_EQ(parse_tool_args(spaced).value(), nlohmann::json::parse("{\"a\": [1]}"));
}

TEST(ParseToolArgsTest, DeepNestingIsRefusedBeforeParsing) {
  std::string deep = "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  auto refused = parse_tool_args(deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "Failed to parse tool call arguments after repair");
  EXPECT_EQ(refused.error().causes(),
            std::vector<std::string>{"JSON nested deeper than 64 levels"});
  std::string within = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(parse_tool_args(within).ok());
  EXPECT_FALSE(parse_tool_args("[" + within + "]").ok());
}

}  // namespace llm
