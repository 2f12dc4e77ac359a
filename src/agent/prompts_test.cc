/*
 * Pins both system prompts byte for byte. Any edit to either text changes its length or its FNV-1a
 * hash, so the test fails.
 */
#include "agent/prompts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace agent {
namespace {

uint64_t fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

}  // namespace

TEST(PromptsTest, AreByteExact) {
  EXPECT_EQ(CODING_PROMPT.size(), 948u);
  EXPECT_EQ(PLAYBOOK_PROMPT.size(), 3714u);
  EXPECT_EQ(fnv1a(CODING_PROMPT), 0xfd34de3a0e6d5ae3ull);
  EXPECT_EQ(fnv1a(PLAYBOOK_PROMPT), 0x7d86f1f178ce404aull);
  EXPECT_TRUE(CODING_PROMPT.starts_with("You are Quillomere, a local AI coding assistant."));
  EXPECT_TRUE(PLAYBOOK_PROMPT.starts_with("You are Quillomere, a network diagnostic agent."));
  EXPECT_TRUE(CODING_PROMPT.ends_with("non-destructive operations.\n"));
  // The doubled backslash matches the prompt's literal backslash-n, not a line feed.
  EXPECT_NE(PLAYBOOK_PROMPT.find("-w '%{http_code}\\n' <url>"), std::string_view::npos);
}

}  // namespace agent
