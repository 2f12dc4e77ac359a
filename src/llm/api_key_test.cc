// Where the API key comes from, what is refused, and taking it out of texts.
#include "llm/api_key.h"

#include <gtest/gtest.h>

#include <map>

namespace llm {
namespace {

// A fake environment answering only from the map; a name missing from it reads as unset.
Environment environment(std::map<std::string, std::string> variables) {
  return [variables](const std::string& name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace

// Each case names the variable the key should come from and the header text after "Authorization:
// "; a key with spaces is accepted, since only control characters are refused.
TEST(ApiKeyTest, ComesFromTheNamedVariableOrTheDefaultsInOrder) {
  struct Case {
    std::optional<std::string> named;
    std::map<std::string, std::string> variables;
    std::optional<std::string> variable;  // where the key came from; nothing: no key
    std::string header;
  };
  const Case cases[] = {
      {std::nullopt, {}, std::nullopt, ""},
      {std::nullopt, {{"OPENAI_API_KEY", "sk-open"}}, "OPENAI_API_KEY", "Bearer sk-open"},
      {std::nullopt,
       {{"QUILLOMERE_API_KEY", "qk-1"}, {"OPENAI_API_KEY", "sk-open"}},
       "QUILLOMERE_API_KEY",
       "Bearer qk-1"},
      // An empty default counts as unset.
      {std::nullopt,
       {{"QUILLOMERE_API_KEY", ""}, {"OPENAI_API_KEY", "sk-open"}},
       "OPENAI_API_KEY",
       "Bearer sk-open"},
      {std::nullopt, {{"QUILLOMERE_API_KEY", ""}, {"OPENAI_API_KEY", ""}}, std::nullopt, ""},
      // A named variable wins over the defaults, and only it is read.
      {"MY_KEY",
       {{"MY_KEY", "mine with space"}, {"QUILLOMERE_API_KEY", "qk-1"}},
       "MY_KEY",
       "Bearer mine with space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("no key"));
    // The fake environment replaces process_environment, so the real environment is never read.
    auto key = api_key_from_environment(c.named, environment(c.variables));
    ASSERT_TRUE(key.ok()) << key.error().message();
    // Checked before dereferencing: a case without a variable expects no key at all, and the loop
    // moves on.
    ASSERT_EQ(key.value().has_value(), c.variable.has_value());
    if (!c.variable) continue;
    EXPECT_EQ(key.value()->variable(), *c.variable);
    EXPECT_EQ(key.value()->header(), "Authorization: " + c.header);
  }
}

TEST(ApiKeyTest, NamedVariableUnsetOrEmptyAndControlCharactersAreRefusedWithoutTheKey) {
  struct Case {
    std::optional<std::string> named;
    std::map<std::string, std::string> variables;
    std::string message;
  };
  // The error names the variable but never quotes the key, so none of these messages holds the
  // secret.
  const std::string refused =
      " holds a control character such as a line break; a key must be one line of printable text";
  // The NUL case passes a length so the bytes after the NUL stay in the string; the DEL case
  // splits the literal so the "f" of "five" is not read as part of the hex escape.
  const Case cases[] = {
      {"MY_KEY",
       {{"QUILLOMERE_API_KEY", "qk-1"}},
       "The environment variable MY_KEY (from --api-key-env) is not set"},
      {"MY_KEY", {{"MY_KEY", ""}}, "The environment variable MY_KEY (from --api-key-env) is empty"},
      {"MY_KEY", {{"MY_KEY", "secret-one\r\nX-Injected: yes"}}, "The API key in MY_KEY" + refused},
      {std::nullopt,
       {{"QUILLOMERE_API_KEY", "secret-two\n"}},
       "The API key in QUILLOMERE_API_KEY" + refused},
      {std::nullopt,
       {{"OPENAI_API_KEY", "secret\tthree"}},
       "The API key in OPENAI_API_KEY" + refused},
      {std::nullopt,
       {{"OPENAI_API_KEY", std::string("secret\0four", 11)}},
       "The API key in OPENAI_API_KEY" + refused},
      {std::nullopt,
       {{"OPENAI_API_KEY",
         "secret\x7f"
         "five"}},
       "The API key in OPENAI_API_KEY" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto key = api_key_from_environment(c.named, environment(c.variables));
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().message(), c.message);
  }
}

TEST(ApiKeyTest, RedactedTakesOutTheKeyAlsoWhereATextCutItShort) {
  ApiKey key("K", "sk-secret-0123456789");
  EXPECT_EQ(key.redacted("Invalid key sk-secret-0123456789 (twice: sk-secret-0123456789)"),
            "Invalid key [API key] (twice: [API key])");
  // The text holds the first 12 bytes of the 20-byte key, at least 8, so the cut piece is
  // replaced.
  EXPECT_EQ(key.redacted("Bearer sk-secret-01 ...(truncated)"), "Bearer [API key] ...(truncated)");
  // Only 5 bytes match, fewer than 8, so they stay.
  EXPECT_EQ(key.redacted("sk-se is too short a piece to matter"),
            "sk-se is too short a piece to matter");
  EXPECT_EQ(key.redacted(""), "");
  // A key shorter than 8 bytes must match whole: "ab" stays, "abc" goes, and the "d" after it is
  // kept.
  ApiKey tiny("K", "abc");
  EXPECT_EQ(tiny.redacted("ab abc abcd"), "ab [API key] [API key]d");
}

}  // namespace llm
