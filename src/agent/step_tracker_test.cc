/*
 * Exercises StepTracker through its public calls, feeding text in the pieces a stream might
 * deliver and comparing the emitted events field by field. The cases cover markers split across
 * pieces, which marker forms count, the trimmed pending marker, and grading by tool results. They
 * also cover how summaries pick output over command records, synthesis inheriting the worst grade,
 * back-to-back markers, the per-step narration limit and a switched-off tracker.
 */
#include "agent/step_tracker.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

using event::Diagnosis;
using event::StepComplete;
using event::StepStart;

// Collects the events from every piece in feed order, so a test can check what a whole stream
// produced.
std::vector<AgentEvent> feed_all(StepTracker& t, std::vector<std::string> pieces) {
  std::vector<AgentEvent> out;
  for (const auto& p : pieces) {
    for (auto& e : t.feed_text(p)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

TEST(StepTrackerTest, MarkerSplitAcrossTokensOpensWhenTheLineEnds) {
  StepTracker t(true);
  EXPECT_TRUE(feed_all(t, {"STE"}).empty());
  // The buffered "STE" joins "P: dns". The step opens only when the line feed arrives, and
  // "checking" goes into its output.
  auto events = feed_all(t, {"P: dns", "\nchecking\n"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], AgentEvent(StepStart{"dns", "DNS Resolution"}));
  EXPECT_EQ(t.current_step(), "dns");
}

TEST(StepTrackerTest, OnlyExactMarkersAtTheVeryStartOfALineCount) {
  // Each of these fails the exact-prefix check or has a blank name. The final case shows that
  // trailing spaces are trimmed from a valid name.
  for (const char* text : {"  STEP: dns\n", "STEP:dns\n", "step: dns\n", "STEP:  \n", "STEP: \n"}) {
    StepTracker t(true);
    EXPECT_TRUE(feed_all(t, {text}).empty()) << text;
    EXPECT_FALSE(t.current_step());
  }
  StepTracker t(true);
  feed_all(t, {"STEP: custom_step  \n"});
  EXPECT_EQ(t.current_step(), "custom_step");
}

TEST(StepTrackerTest, PendingMarkerIsTrimmedFirstUnlikeFedLines) {
  StepTracker t(true);
  // The last piece has no line feed, so it stays buffered. `flush_pending_marker` trims it and
  // opens port_check, which closes dns with "resolving" as both its summary and its details.
  feed_all(t, {"STEP: dns\nresolving\n  STEP: port_check  "});
  auto events = t.flush_pending_marker();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], AgentEvent(StepComplete{"dns", StepStatus::Pass, "resolving", "resolving"}));
  EXPECT_EQ(events[1], AgentEvent(StepStart{"port_check", "Port Check"}));
  EXPECT_TRUE(t.flush_pending_marker().empty());
  StepTracker plain(true);
  feed_all(plain, {"just text"});
  EXPECT_TRUE(plain.flush_pending_marker().empty());
}

TEST(StepTrackerTest, GradesStepsByTheirToolResults) {
  struct Case {
    std::vector<bool> results;
    StepStatus status;
  } cases[] = {
      {{}, StepStatus::Pass},
      {{true, true}, StepStatus::Pass},
      {{true, false}, StepStatus::Warn},
      {{false, false}, StepStatus::Fail},
  };
  for (const auto& c : cases) {
    StepTracker t(true);
    feed_all(t, {"STEP: dns\n"});
    // The same command record is used for every case, so only the success flags differ between
    // cases.
    for (bool ok : c.results) t.record_tool_result(ok, "dig x", "out");
    auto events = t.flush();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<StepComplete>(events[0]).status, c.status);
  }
}

TEST(StepTrackerTest, SummaryPrefersOutputOverCommandRecords) {
  StepTracker t(true);
  feed_all(t, {"STEP: dns\n"});
  t.record_tool_result(true, "dig example.com", "");
  t.record_tool_result(true, "dig b", "  \n;; ANSWER 1.2.3.4\n");
  auto events = t.flush();
  const auto& done = std::get<StepComplete>(events[0]);
  EXPECT_EQ(done.summary, ";; ANSWER 1.2.3.4");
  // The empty output adds only its record, and the second output keeps its blank line, so the
  // summary skips both "$" records and the blank line.
  EXPECT_EQ(done.details, "$ dig example.com\n$ dig b\n  \n;; ANSWER 1.2.3.4\n");

  StepTracker records_only(true);
  feed_all(records_only, {"STEP: dns\n"});
  records_only.record_tool_result(false, "dig a", "");
  // With no other output, the summary falls back to the first non-blank line, which is the command
  // record itself.
  EXPECT_EQ(std::get<StepComplete>(records_only.flush()[0]).summary, "$ dig a");
}

TEST(StepTrackerTest, SynthesisTakesTheWorstStatusAndCarriesTheDiagnosis) {
  StepTracker t(true);
  feed_all(t, {"ignored before the first step\nSTEP: dns\n"});
  t.record_tool_result(false, "dig x", "fail");
  t.record_tool_result(true, "dig y", "ok");
  // The dns step has one failure and one success, so it is graded Warn. Synthesis later reports
  // that worst grade even though its own echo succeeded.
  auto events = feed_all(t, {"STEP: synthesis\n", "DNS is flaky.\n", "\n", "Fix the resolver."});
  t.record_tool_result(true, "echo", "");  // its own commands do not matter
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<StepComplete>(events[0]).status, StepStatus::Warn);
  auto end = t.flush();
  ASSERT_EQ(end.size(), 2u);
  // The blank line fed as text is dropped. The echo record falls between the two lines because
  // "Fix the resolver." had no line feed and stayed buffered until `flush`.
  std::string details = "DNS is flaky.\n$ echo\nFix the resolver.";
  EXPECT_EQ(end[0],
            AgentEvent(StepComplete{"synthesis", StepStatus::Warn, "DNS is flaky.", details}));
  EXPECT_EQ(end[1], AgentEvent(Diagnosis{details}));
  EXPECT_EQ(t.worst_status(), StepStatus::Warn);
}

TEST(StepTrackerTest, TwoMarkersInARowCloseAnEmptyStep) {
  StepTracker t(true);
  // Three events are expected: StepStart for dns, StepComplete for dns with an empty summary and
  // details, and StepStart for connectivity.
  auto events = feed_all(t, {"STEP: dns\nSTEP: connectivity\n"});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], AgentEvent(StepComplete{"dns", StepStatus::Pass, "", ""}));
}

TEST(StepTrackerTest, NarrationIsJudgedPerStepWithTwoReprompts) {
  StepTracker t(true);
  EXPECT_FALSE(t.judge_narration().narrated);  // no step open
  feed_all(t, {"STEP: dns\n"});
  EXPECT_TRUE(t.judge_narration().reprompt);
  EXPECT_TRUE(t.judge_narration().reprompt);
  // The third judgement in the same step still counts as narration but no longer allows a
  // re-prompt.
  auto third = t.judge_narration();
  EXPECT_TRUE(third.narrated);
  EXPECT_FALSE(third.reprompt);
  feed_all(t, {"STEP: connectivity\n"});
  EXPECT_TRUE(t.judge_narration().reprompt);  // a new step starts over
  t.record_tool_result(false, "ping", "");
  // Once a tool result is recorded, a text-only answer in this step is no longer narration.
  EXPECT_FALSE(t.judge_narration().narrated);
  for (const char* exempt : {"STEP: parse_target\n", "STEP: synthesis\n"}) {
    feed_all(t, {exempt});
    EXPECT_FALSE(t.judge_narration().narrated);
  }
}

TEST(StepTrackerTest, SwitchedOffDoesNothing) {
  StepTracker t(false);
  EXPECT_TRUE(feed_all(t, {"STEP: dns\n"}).empty());
  t.record_tool_result(false, "x", "y");
  EXPECT_TRUE(t.flush_pending_marker().empty());
  EXPECT_TRUE(t.flush().empty());
  EXPECT_FALSE(t.judge_narration().narrated);
}

}  // namespace agent
