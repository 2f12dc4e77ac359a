/*
 * Tests truncation of tool results for the context and for display, per-tool argument summaries,
 * rewriting of old results, the token estimate, and shrinking with its notice. numbered_lines and
 * add_exchange build inputs of known line counts and sizes, so the expected counts and indices can
 * be worked out by hand. Shrinking cases run on copies of one conversation, which is checked
 * afterwards to be untouched.
 */
#include <gtest/gtest.h>

#include "agent/agent.h"
#include "agent/scripted_model.h"
#include "text.h"

namespace agent {
namespace {

// Each line is "lineN" padded with 'x' to width and ended by a newline, so width 1000 makes
// 1001-byte lines.
std::string numbered_lines(int n, size_t width = 0) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    std::string line = "line" + std::to_string(i);
    if (width > line.size()) line += std::string(width - line.size(), 'x');
    out += line + "\n";
  }
  return out;
}

// An assistant message with one call, its result, and a closing answer.
void add_exchange(std::vector<llm::Message>& convo, const std::string& id, size_t result_bytes) {
  convo.push_back(llm::Message::user("question " + id));
  llm::Message call{
      "assistant", {}, std::vector<llm::ToolCall>{{id, "function", {"ls", "{}"}}}, {}, {}};
  convo.push_back(call);
  convo.push_back(llm::Message::tool(std::string(result_bytes, 'r'), id));
  convo.push_back(llm::Message{"assistant", "answer " + id, {}, {}, {}});
}

}  // namespace

TEST(TruncateForContextTest, CutsLinesThenBytes) {
  std::string hundred = numbered_lines(100);
  EXPECT_EQ(truncate_for_context(hundred), hundred);

  std::string cut = truncate_for_context(numbered_lines(101));
  auto lines = split_lines(cut);
  // 101 lines keep the first and last ten around a note of the 81 left out, so line92 follows the
  // note.
  ASSERT_EQ(lines.size(), 21u);  // 10, the note, 10
  EXPECT_EQ(lines[9], "line10");
  EXPECT_EQ(lines[10], "...(81 lines omitted)");
  EXPECT_EQ(lines[11], "line92");
  EXPECT_EQ(lines[20], "line101");
  EXPECT_FALSE(cut.ends_with("\n"));

  std::string long_line(9000, 'a');
  std::string bytes = truncate_for_context(long_line);
  EXPECT_EQ(bytes.size(), 8015u);
  EXPECT_EQ(bytes, std::string(8000, 'a') + "\n...(truncated)");

  // 150 lines of 1001 bytes are first cut to 21 lines, still over 8000 bytes; the byte cut lands
  // on ASCII, giving exactly 8000 plus the note.
  std::string both = truncate_for_context(numbered_lines(150, 1000));
  EXPECT_TRUE(both.ends_with("\n...(truncated)"));
  EXPECT_EQ(both.size(), 8000u + 15u);
}

TEST(TruncateForContextTest, NeverSplitsACharacter) {
  // A three-byte UTF-8 character starts at byte 7999, straddling the limit; it is kept whole and
  // only the tail goes.
  std::string text = std::string(7999, 'a') + "\xE2\x82\xAC" + "tail";
  EXPECT_EQ(truncate_for_context(text), std::string(7999, 'a') + "\xE2\x82\xAC\n...(truncated)");
}

TEST(TruncateForDisplayTest, ShowsTheFirstLinesAndTheFixedNote) {
  EXPECT_EQ(truncate_for_display("a\nb\nc\nd\ne\nf\ng\n", 5),
            "a\nb\nc\nd\ne\n\n...(2 more lines, but truncated to 100 lines.)");
  EXPECT_EQ(truncate_for_display("a\nb\nc\nd\ne\n", 5), "a\nb\nc\nd\ne\n");
  EXPECT_EQ(truncate_for_display("", 5), "");
}

TEST(FormatArgsDisplayTest, SummarizesEachTool) {
  using nlohmann::json;
  // A non-string member or non-object args fall back, an empty path is shown as empty, and an
  // unknown tool shows its arguments as compact JSON.
  struct Case {
    const char* tool;
    json args;
    const char* summary;
  } cases[] = {
      {"bash", {{"command", "ls -la"}}, "ls -la"},
      {"bash", {{"command", 7}}, "?"},
      {"bash", json::array(), "?"},
      {"read_file", {{"path", "a.txt"}}, "a.txt"},
      {"edit_file", json::object(), "?"},
      {"write_file", {{"path", ""}}, ""},
      {"ls", json::object(), "."},
      {"ls", {{"path", "src"}}, "src"},
      {"grep", {{"pattern", "x"}}, "{\"pattern\":\"x\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_args_display(c.tool, c.args), c.summary) << c.tool;
}

TEST(SummarizeOldTurnsTest, RewritesLongToolResultsOutsideTheLastSix) {
  std::vector<llm::Message> convo = {llm::Message::system("s")};
  // Users sit at odd indices and tool results of 201 + i bytes at even ones, each over 200 bytes;
  // of the 30 messages, 1 to 23 are eligible.
  for (int i = 0; i < 29; ++i) {
    convo.push_back(i % 2 ? llm::Message::tool(std::string(201 + i, 'x'), "c")
                          : llm::Message::user("u"));
  }
  convo[4].content = std::string(200, 'y');  // exactly 200 bytes stays
  auto before = convo;
  summarize_old_turns(convo);
  for (size_t i = 0; i < convo.size(); ++i) {
    bool summarized = i >= 1 && i <= convo.size() - 7 && before[i].role == "tool" && i != 4;
    if (summarized) {
      EXPECT_EQ(convo[i].content, "(summarized: " + std::to_string(before[i].content->size()) +
                                      " chars of tool output)");
      EXPECT_EQ(convo[i].tool_call_id, "c");
    } else {
      EXPECT_EQ(convo[i], before[i]) << i;
    }
  }
  // The stubs are under 200 bytes, so a second run changes nothing.
  auto once = convo;
  summarize_old_turns(convo);
  EXPECT_EQ(convo, once);
}

TEST(EstimateTokensTest, CountsContentAndCallsPerMessage) {
  llm::Message call{"assistant",
                    "abc",
                    std::vector<llm::ToolCall>{{"id-not-counted", "function", {"bash", "{}"}}},
                    {},
                    {}};
  // "abcdefg" gives 7 / 4 = 1; the call message counts "abc", "bash" and "{}", 9 bytes, for 2.
  EXPECT_EQ(estimate_tokens({llm::Message::user("abcdefg"), call}), 7u / 4 + 9u / 4);
}

// Shrinking stubs every result but the last answer's first, and drops whole
// exchanges, oldest first, only while the estimate is over the budget.
TEST(ShrinkToFitTest, StubsOlderResultsThenDropsOldestExchanges) {
  // System at 0, exchange a at 1 to 4, b at 5 to 8, the current turn from 9; popping c's answer
  // leaves 12 messages ending in c's result.
  std::vector<llm::Message> convo = {llm::Message::system("s")};
  add_exchange(convo, "a", 4000);
  add_exchange(convo, "b", 4000);
  size_t turn_start = convo.size();
  add_exchange(convo, "c", 4000);
  convo.pop_back();  // the current turn waits for the model after its call

  // For budget 1030: after stubbing each earlier exchange estimates 2 + 1 + 15 + 2 = 20 tokens and
  // the current turn 1003, 1043 in all; dropping a gives 1023, so b stays.
  struct Case {
    uint64_t budget;
    Shrinking expected;
    size_t size;
  } cases[] = {
      {100000, {2, 0, 0}, 12},  // stubs alone
      {1030, {2, 1, 4}, 8},     // and the oldest exchange
      {0, {2, 2, 8}, 4},        // never the current turn
  };
  for (const Case& c : cases) {
    auto shrunk = convo;
    size_t start = turn_start;
    Shrinking done = shrink_to_fit(shrunk, start, c.budget);
    EXPECT_EQ(done.stubbed_results, c.expected.stubbed_results) << c.budget;
    EXPECT_EQ(done.dropped_exchanges, c.expected.dropped_exchanges) << c.budget;
    EXPECT_EQ(done.dropped_messages, c.expected.dropped_messages) << c.budget;
    ASSERT_EQ(shrunk.size(), c.size) << c.budget;
    EXPECT_EQ(shrunk[0], convo[0]);
    // start was moved down by what was dropped, so it still points at c's user message.
    EXPECT_EQ(shrunk[start], llm::Message::user("question c"));
    EXPECT_EQ(shrunk.back(), convo.back()) << "the last answer's result stays whole";
    EXPECT_EQ(history_problem(shrunk), "");
  }
  EXPECT_EQ(convo[3].content->size(), 4000u);
  auto stubbed = convo;
  size_t start = turn_start;
  (void)shrink_to_fit(stubbed, start, 100000);
  EXPECT_EQ(stubbed[3].content, "(left out to fit the context window: 4000 chars of tool output)");
  // Only c's result is still long after shrinking, so stubbing all cuts exactly one.
  EXPECT_EQ(stub_all_tool_results(stubbed), 1u);
}

TEST(ShrinkToFitTest, NoticeSaysWhatWasTakenOut) {
  EXPECT_EQ(shrinking_notice({3, 0, 0}),
            "The conversation is over the model's context window: shortened 3 older tool results "
            "to a one-line note. Retrying.");
  EXPECT_EQ(shrinking_notice({1, 2, 9}),
            "The conversation is over the model's context window: shortened 1 older tool result to "
            "a one-line note and dropped the 2 oldest exchanges (9 messages). Retrying.");
}

}  // namespace agent
