/*
 * Checks the text and JSON output of the render functions against exact expected strings. The
 * render helper fixes NO_COLOR for one run of events through a single RenderState, so block state
 * carries across the events of a case. json_line writes one event to a fresh stream. The cases
 * cover block layout, colours, escape bytes shown as control pictures, byte limits on screen, and
 * the sorted compact JSON lines.
 */
#include "tui/render.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <sstream>

#include "tui/screen_text.h"

namespace tui {
namespace {

using namespace agent::event;

// Renders events as text with or without colours and returns the output.
std::string render(std::vector<agent::AgentEvent> events, bool colour) {
  if (colour) {
    unsetenv("NO_COLOR");
  } else {
    // An empty value still turns colours off, since no_color accepts any valid value.
    setenv("NO_COLOR", "", 1);
  }
  std::ostringstream out;
  RenderState state;
  for (auto& e : events) print_event(std::move(e), state, out);
  // Unset again, so the next test starts with colours on whatever this run asked for.
  unsetenv("NO_COLOR");
  return out.str();
}

std::string json_line(agent::AgentEvent e) {
  std::ostringstream out;
  json_event(std::move(e), out);
  return out.str();
}

}  // namespace

// Trace of the fifth case: "mid" opens an answer block, and the warning follows on the same line,
// ending with its own line break. The first Done closes the still-open block with the second
// break. The second Done finds no block open and adds nothing. A ToolDone with empty output writes
// no line at all.
TEST(PrintEventTest, LaysOutBlocks) {
  struct Case {
    std::vector<agent::AgentEvent> events;
    std::string plain;
  } cases[] = {
      {{Text{"Hello, "}, Text{"world."}, Done{}}, "\n  Hello, world.\n"},
      {{Thinking{"hmm"}, Text{"answer"}, Done{}}, "\nhmm\n\n  answer\n"},
      {{Text{"Let me look."}, ToolStart{"read_file", "a.txt"}, ToolDone{"l1\nl2\r\nl3\n", false}},
       "\n  Let me look.\n\n  read_file a.txt\n  | x l1\n  | x l2\n  | x l3\n"},
      {{ToolDone{"ok", true}, ToolDone{"", true}}, "  | ok\n"},
      {{Text{"mid"}, Warning{"careful"}, Done{}, Done{}}, "\n  mid⚠ careful\n\n"},
      {{Done{}, Done{}}, ""},
      {{UserPrompt{"x"}, Plan{{"a"}}, StepStart{"dns", "DNS"}, Diagnosis{"d"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.events, false), c.plain);
}

TEST(PrintEventTest, ColoursUnlessNoColorIsSet) {
  EXPECT_EQ(render({Thinking{"hmm"}, Warning{"w"}}, true),
            "\n\x1b[2mhmm\x1b[0m\x1b[33m⚠ w\x1b[0m\n");
  EXPECT_EQ(render({Thinking{"hmm"}, Warning{"w"}}, false), "\nhmm⚠ w\n");
  setenv("NO_COLOR", "\xFF", 1);  // not valid text: colours stay on
  EXPECT_FALSE(no_color());
  unsetenv("NO_COLOR");
}

TEST(PrintEventTest, ReportsDone) {
  RenderState state;
  std::ostringstream out;
  EXPECT_FALSE(print_event(Text{"x"}, state, out));
  EXPECT_TRUE(print_event(Done{}, state, out));
}

// ESC, BEL and other control bytes from events appear as control pictures. A lone carriage return
// is dropped, so "two\rtwo" shows as "twotwo" instead of moving the cursor.
TEST(PrintEventTest, ShowsOutsideTextHarmlessly) {
  struct Case {
    std::vector<agent::AgentEvent> events;
    std::string plain;
  } cases[] = {
      {{Text{"a\x1b]0;title\x07"}, Text{"b\x1b[2J"}, Done{}}, "\n  a␛]0;title␇b␛[2J\n"},
      {{Thinking{"\x1b]52;c;eA==\x07"}}, "\n␛]52;c;eA==␇"},
      {{ToolStart{"bash", "printf '\x1b[8m'"}}, "\n  bash printf '␛[8m'\n"},
      {{ToolDone{"one\x1b[1A\r\ntwo\rtwo\n", true}}, "  | one␛[1A\n  | twotwo\n"},
      {{Warning{"server said \x1b]0;x\x07"}}, "⚠ server said ␛]0;x␇\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.events, false), c.plain);
  // With colours on, the renderer's own escape codes stay real, while those inside the event text
  // are still pictured.
  EXPECT_EQ(render({Thinking{"\x1b[0m"}, Warning{"\x1b[31m"}}, true),
            "\n\x1b[2m␛[0m\x1b[0m\x1b[33m⚠ ␛[31m\x1b[0m\n");
}

TEST(PrintEventTest, CutsLongOutsideTextOnTheScreen) {
  std::string half(kShownBlockBytes / 2, 'a');
  std::string block_note = "\n  ...(the rest of this block is not shown)";
  // A streamed block is cut once over its limit, then shows nothing more until it ends.
  EXPECT_EQ(render({Text{half}, Text{half}, Text{"b"}, Text{"c"}, Done{}}, false),
            "\n  " + half + half + block_note + "\n");
  // Example: the first piece is half + 1 bytes, leaving half - 1, so the second piece shows all
  // but one byte and then the note. Text then closes the reasoning block with a line break and
  // opens its own.
  EXPECT_EQ(render({Thinking{half + "x"}, Thinking{half}, Text{"next"}}, false),
            "\n" + half + "x" + half.substr(1) + block_note + "\n\n  next");
  // A block that ends exactly at the limit is whole; the next block starts afresh.
  EXPECT_EQ(render({Text{half + half}, ToolStart{"ls", "."}, Text{half}, Done{}}, false),
            "\n  " + half + half + "\n\n  ls .\n\n  " + half + "\n");
  // A multi-byte character is never split.
  std::string almost(kShownBlockBytes - 1, 'a');
  // almost leaves one byte of room, and the check mark takes three. None of it is shown, and the
  // block is cut.
  EXPECT_EQ(render({Text{almost + "✓"}, Done{}}, false), "\n  " + almost + block_note + "\n");

  std::string tool_output(kShownToolOutputBytes + 10, 'o');
  // Tool output is cut as one piece. The note carries the same failure marker and counts the 10
  // bytes left out.
  EXPECT_EQ(
      render({ToolDone{tool_output, false}}, false),
      "  | x " + std::string(kShownToolOutputBytes, 'o') + "\n  | x ...(10 bytes not shown)\n");
  std::string summary(kShownMessageBytes + 3, 's');
  // One-line messages get the note on the same line, after a space.
  EXPECT_EQ(render({ToolStart{"bash", summary}}, false),
            "\n  bash " + std::string(kShownMessageBytes, 's') + " ...(3 bytes not shown)\n");
  std::string warning(kShownMessageBytes + 1, 'w');
  EXPECT_EQ(render({Warning{warning}}, false),
            "⚠ " + std::string(kShownMessageBytes, 'w') + " ...(1 bytes not shown)\n");
}

TEST(JsonEventTest, WritesOneSortedCompactLinePerEvent) {
  struct Case {
    agent::AgentEvent event;
    std::string line;
  } cases[] = {
      {Text{"a\"b\\c\td\ne\x01\x1f"}, R"({"content":"a\"b\\c\td\ne\u0001\u001f","event":"text"})"},
      {Thinking{"déjà vu ✓"}, R"({"content":"déjà vu ✓","event":"thinking"})"},
      {ToolStart{"bash", "ls"}, R"({"command":"ls","event":"tool_start","tool":"bash"})"},
      {ToolDone{"Error reading x", false},
       R"({"event":"tool_done","exit_code":1,"output":"Error reading x","tool":"bash"})"},
      {ToolDone{"ok", true}, R"({"event":"tool_done","exit_code":0,"output":"ok","tool":"bash"})"},
      {Warning{"Model narrated instead of calling tool — re-prompting."},
       R"({"event":"warning","message":"Model narrated instead of calling tool — re-prompting."})"},
      {Done{}, R"({"event":"done","status":"complete"})"},
      {UserPrompt{"hi"}, R"({"event":"user_prompt","text":"hi"})"},
      {Plan{{"Parse Target", "DNS Resolution", "Connectivity Check", "Route Analysis", "Port Check",
             "Service Check", "Diagnosis"}},
       R"({"event":"plan","items":["Parse Target","DNS Resolution","Connectivity Check","Route Analysis","Port Check","Service Check","Diagnosis"]})"},
      {Diagnosis{"d"}, R"({"event":"diagnosis","text":"d"})"},
      {StepStart{"dns", "DNS Resolution"},
       R"({"event":"step_start","step":"dns","title":"DNS Resolution"})"},
      {StepComplete{"dns", agent::StepStatus::Warn, "s", "d\n"},
       R"({"details":"d\n","event":"step_complete","status":"warn","step":"dns","summary":"s"})"},
      {Text{"\b\f\r"}, R"({"content":"\b\f\r","event":"text"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_line(c.event), c.line + "\n");
  std::ostringstream out;
  EXPECT_TRUE(json_event(Done{}, out));
  EXPECT_FALSE(json_event(Text{"x"}, out));
}

TEST(JsonHwInfoTest, RoundsToOneDecimal) {
  std::ostringstream out;
  // Example: 12.345 becomes 12.3, 16 prints as 16.0, and 2.25 becomes 2.3 because the half rounds
  // away from zero.
  json_hw_info("Apple M2", "remote", 12.345, 16, out);
  json_hw_info("x", "remote", 0.05, 2.25, out);
  // NaN and the infinite product cannot be written as JSON numbers, so they come out as null.
  json_hw_info("x", "remote", std::nan(""), 1e300 * 1e300, out);
  EXPECT_EQ(
      out.str(),
      R"({"chip":"Apple M2","event":"hw_info","gpu_layers":"remote","ram_total_gb":16.0,"ram_used_gb":12.3})"
      "\n"
      R"({"chip":"x","event":"hw_info","gpu_layers":"remote","ram_total_gb":2.3,"ram_used_gb":0.1})"
      "\n"
      R"({"chip":"x","event":"hw_info","gpu_layers":"remote","ram_total_gb":null,"ram_used_gb":null})"
      "\n");
}

TEST(JsonSandboxTest, OneCompactLineWithSortedKeys) {
  std::ostringstream on, off;
  // The quotes are escaped, and the check mark is kept as raw UTF-8.
  json_sandbox(true, "Sandbox: on (x); \"quoted\" ✓", on);
  json_sandbox(false, "Sandbox: unavailable (y)", off);
  EXPECT_EQ(on.str(),
            "{\"confined\":true,\"event\":\"sandbox\",\"message\":\"Sandbox: on (x); "
            "\\\"quoted\\\" ✓\"}\n");
  EXPECT_EQ(
      off.str(),
      "{\"confined\":false,\"event\":\"sandbox\",\"message\":\"Sandbox: unavailable (y)\"}\n");
}

}  // namespace tui
