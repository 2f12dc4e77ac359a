#include "llm/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace llm {

TEST(JsonDepthTest, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    size_t limit;
    bool within;
  } cases[] = {
      {"", 0, true},
      {"42", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"{\"a\": [1, {\"b\": []}]}", 4, true},
      {"{\"a\": [1, {\"b\": []}]}", 3, false},
      {"[][][][]", 1, true},           // siblings do not add up
      {"[\"[[[[{{{{\"]", 1, true},     // brackets inside a string
      {"[\"\\\"[[[[\"]", 1, true},     // an escaped quote does not end it
      {"[\"\\\\\", [[]]]", 2, false},  // an escaped backslash does
      {"]]]]]][[", 2, true},           // stray closers do not go below zero
      {"[[[\"unterminated", 3, true},
      {std::string(200000, '[') + std::string(200000, ']'), 64, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text.substr(0, 40);
  }
}

}  // namespace llm
