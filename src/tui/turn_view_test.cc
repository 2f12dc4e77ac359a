// A turn on the screen with a scripted terminal: questions about commands,
// cancelling, keys typed meanwhile, and an agent that goes away.
#include "tui/turn_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <thread>

#include "tui/approval_question.h"
#include "tui/line_editor.h"
#include "tui/run.h"

namespace tui {
namespace {

using ostrel_core::Capability;
using tools::Approval;

// A terminal whose input is scripted as bytes that arrive once the output
// shows a given text; nothing arrives otherwise.
struct ScriptedTerminal : Terminal {
  // Each chunk is held back until the output so far contains `after`, so a key arrives only once
  // the prompt it answers is on screen; an empty `after` matches at once.
  struct Input {
    std::string after;  // shown output that must come first
    std::string bytes;
  };
  std::deque<Input> input;
  std::string output;
  bool keys_mode = false;

  bool enable_raw() override { return true; }
  bool enable_keys() override { return keys_mode = true; }
  void disable_raw() override { keys_mode = false; }
  // Ignores the time-out and returns at most one chunk per call. While the next chunk's text is
  // not yet shown, it returns nothing at once, and later chunks wait behind it.
  std::optional<std::string> read(std::chrono::milliseconds) override {
    if (input.empty() || output.find(input.front().after) == std::string::npos) return std::nullopt;
    std::string bytes = input.front().bytes;
    input.pop_front();
    return bytes;
  }
  void write(std::string_view text) override { output += text; }
  int columns() override { return 80; }
  void suspend() override {}
};

class TurnViewTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = getenv("NO_COLOR")) saved_ = value;
    // NO_COLOR is set so the expected outputs can hold no styling; the earlier value is restored
    // in TearDown.
    setenv("NO_COLOR", "1", 1);
    // The tests queue their events before calling show on the same thread, and a size of 16 leaves
    // room for them.
    auto [tx, rx] = make_channel<agent::AgentEvent>(16);
    events_tx = std::move(tx);
    events = std::move(rx);
  }
  void TearDown() override {
    saved_ ? setenv("NO_COLOR", saved_->c_str(), 1) : unsetenv("NO_COLOR");
  }

  void send(agent::AgentEvent event) { ASSERT_TRUE(events_tx.send(std::move(event))); }
  // Queues a question; its answer arrives on the returned receiver.
  Receiver<Approval> ask(const std::string& command) {
    // The test keeps the receiver, which yields the view's answer, or nothing when the request is
    // dropped unanswered.
    auto [reply, answer] = make_channel<Approval>(1);
    send(agent::event::ApprovalRequest{{command, {Capability::NetEgress}}, std::move(reply)});
    return std::move(answer);
  }
  TurnEnd show() { return show_turn(events, keyboard, cancel); }

  ScriptedTerminal terminal;
  Keyboard keyboard{terminal};
  std::stop_source cancel;
  Sender<agent::AgentEvent> events_tx;
  Receiver<agent::AgentEvent> events;

 private:
  std::optional<std::string> saved_;
};

// Scripted answers wait until this end of the question is shown.
const std::string kAsk = "Run it? [y] once, [a] allow net-egress for this session, [n] no: ";

}  // namespace

TEST_F(TurnViewTest, TheQuestionShowsTheCommandHarmlessAndNamesTheKeys) {
  EXPECT_EQ(approval_question({"curl \x1b]0;x\x07 example.com", {Capability::NetEgress}}),
            "  ? This command needs net-egress:\n    curl ␛]0;x␇ example.com\n  " + kAsk);
}

TEST_F(TurnViewTest, EachKeyAnswersTheQuestion) {
  struct Case {
    std::string key;
    Approval answer;
    std::string shown;
  } cases[] = {
      {"y", Approval::Once, "yes, once\n"},
      {"Y", Approval::Once, "yes, once\n"},
      {"a", Approval::ForSession, "yes, for this session\n"},
      {"n", Approval::Refuse, "no\n"},
      {"\r", Approval::Refuse, "no\n"},
      {"\x1b", Approval::Refuse, "no\n"},
      {"\x03", Approval::Refuse, "no\n"},
  };
  for (const Case& c : cases) {
    ScriptedTerminal t;
    // Both chunks wait for the question; "x" answers nothing, so the real key is read next.
    t.input = {{kAsk, "x"}, {kAsk, c.key}};  // a key that answers nothing comes first
    Keyboard k(t);
    EXPECT_EQ(ask_approval(k, {"curl example.com", {Capability::NetEgress}}), c.answer);
    EXPECT_TRUE(t.output.ends_with(kAsk + c.shown)) << t.output;
  }
}

TEST_F(TurnViewTest, ApprovalIsAskedInTheTurnAndKeysTypedBeforeItAreKept) {
  send(agent::event::ToolStart{"bash", "curl example.com"});
  Receiver<Approval> answer = ask("curl example.com");
  send(agent::event::ToolDone{"ok", true});
  send(agent::event::Done{});
  // "y" has an empty `after`, so it is read and kept while keys are watched before the question;
  // "a" waits for the question and answers it.
  terminal.input = {{"", "y"}, {kAsk, "a"}};
  EXPECT_EQ(show(), TurnEnd::Done);
  EXPECT_EQ(answer.recv(), Approval::ForSession);
  EXPECT_EQ(terminal.output,
            "\n  bash curl example.com\n  ? This command needs net-egress:\n    curl example.com\n"
            "  " +
                kAsk + "yes, for this session\n  | ok\n");
  EXPECT_FALSE(terminal.keys_mode);  // back to normal after the turn
  // The earlier "y" still waits in the keyboard for the next prompt.
  auto kept = keyboard.next(std::chrono::milliseconds(0));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text, "y");
}

TEST_F(TurnViewTest, CtrlCCancelsAndNothingMoreOfTheTurnIsShown) {
  send(agent::event::Text{"partial"});
  // Ctrl-C arrives once "partial" is shown; the agent thread sends its remaining events only after
  // the stop is requested, so all of them come after the cancel.
  terminal.input = {{"partial", "\x03"}};
  std::jthread agent([&] {
    while (!cancel.get_token().stop_requested()) std::this_thread::yield();
    send(agent::event::Text{"never shown"});
    Receiver<Approval> answer = ask("curl example.com");
    send(agent::event::Done{});
    EXPECT_EQ(answer.recv(), std::nullopt);  // dropped unanswered: refused
  });
  EXPECT_EQ(show(), TurnEnd::Cancelled);
  agent.join();
  // The line feed after "partial" comes from closing the open text block before the warning;
  // "never shown" and the question leave no trace.
  EXPECT_EQ(terminal.output, "\n  partial\n⚠ Turn cancelled\n");
}

TEST_F(TurnViewTest, AnAgentThatEndsWithoutDoneEndsTheSession) {
  send(agent::event::Text{"half"});
  // Releasing the sender closes the channel, so once the queued event is taken, the view finds the
  // channel closed with no Done.
  events_tx.release();
  EXPECT_EQ(show(), TurnEnd::AgentGone);

  ScriptedTerminal t;
  t.input = {{"> ", "hello\r"}};
  History history;
  auto [commands_tx, commands_rx] = make_channel<TuiCommand>(4);
  auto [dead_tx, dead_rx] = make_channel<agent::AgentEvent>(4);
  dead_tx.release();
  // The prompt loop echoes "hello", then ends the session with an error status because the agent's
  // channel is already closed.
  Status result = run(std::move(dead_rx), std::move(commands_tx), "proj", t, history);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "The agent stopped");
  EXPECT_TRUE(t.output.ends_with("\n  You: hello\n⚠ The agent has stopped; the session ends.\n"))
      << t.output;
}

TEST_F(TurnViewTest, LinesTypedAheadAreAllRead) {
  // Both lines come in one read, so the second call must take "second" from bytes the keyboard
  // kept after the first line.
  terminal.input = {{"", "first\rsecond\r"}};
  History history;
  EXPECT_EQ(read_input(keyboard, history), "first");
  EXPECT_EQ(read_input(keyboard, history), "second");
}

}  // namespace tui
