// Interactive mode of the built program on a pseudo-terminal, remote mode
// against the stand-in server.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "pty_session.h"
#include "run_program.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Bracketed paste on and off sequences, written by the program around the time the prompt waits
// for a message.
const std::string kPasteOn = "\x1b[?2004h";
const std::string kPasteOff = "\x1b[?2004l";

// The program in remote mode on a terminal, its home (and so its state
// folder) inside the project, which is a temporary folder.
PtySession start(const TempDir& project, const std::string& api_url) {
  // NO_COLOR keeps color codes out of the output so wait_for can match plain text.
  return PtySession({QUILLOMERE_BINARY, project.path().string(), "--api-url", api_url},
                    {{"NO_COLOR", "1"}, {"HOME", project.path().string()}});
}

// Ctrl-C at the prompt ends the program with status 0.
void quit(PtySession& s) {
  std::this_thread::sleep_for(200ms);  // the line editor takes the terminal just after the prompt
  s.type("\x03");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace

TEST(InteractiveTest, ConversationWithHelpClearAndCtrlC) {
  TempDir project;
  std::filesystem::create_directory(project / "myproj");
  StandIn server(json::parse(R"({"responses": [{"text": "Hello from the model"},
                                                {"text": "Second answer"}]})"));
  PtySession s({QUILLOMERE_BINARY, (project / "myproj").string(), "--api-url", server.base_url()},
               {{"NO_COLOR", "1"}, {"HOME", project.path().string()}});
  ASSERT_TRUE(s.wait_for("Connecting to remote API: " + server.base_url() + "\n"));
  ASSERT_TRUE(s.wait_for("Working in myproj. Ask me to read, write, or edit code.\n\n> "));
  s.type("hi\r");
  ASSERT_TRUE(s.wait_for("\n  You: hi\n"));
  ASSERT_TRUE(s.wait_for("\n  Hello from the model\n\n> ")) << s.output();

  s.type("/help\r");
  ASSERT_TRUE(
      s.wait_for("Commands:\n  /help  → Show this help\n  /clear → Clear conversation\n  Ctrl-C → "
                 "Quit\n\n> "));
  s.type("/clear\r");
  ASSERT_TRUE(s.wait_for("Conversation cleared.\n\n> "));
  s.type("again\r");
  ASSERT_TRUE(s.wait_for("Second answer\n\n> ")) << s.output();
  json second = json::parse(server.bodies().at(1));
  ASSERT_EQ(second["messages"].size(), 2u);  // the system message and the new one
  EXPECT_EQ(second["messages"][1]["content"], "again");

  quit(s);
  // On quit, paste mode is switched on for the prompt and then off before the final newline.
  EXPECT_TRUE(s.output().ends_with("\n> " + kPasteOn + kPasteOff + "\n")) << s.output();
}

TEST(InteractiveTest, APasteIsOneMessageAndMessagesAreRememberedPrivately) {
  TempDir home;
  StandIn server(json::parse(R"({"responses": [{"text": "Got both lines"}, {"text": "Again"}]})"));
  PtySession s = start(home, server.base_url());
  // Bracketed paste is on while the prompt waits for a message.
  ASSERT_TRUE(s.wait_for("\n> " + kPasteOn)) << s.output();
  // The newline inside the paste markers must not send the message; the pasted text stays in the
  // editor, the second line indented under the first.
  s.type("\x1b[200~first line\nsecond line\x1b[201~");
  ASSERT_TRUE(s.wait_for("first line\n  second line")) << s.output();  // not sent yet
  s.type("\r");
  // Enter sends the whole paste as one message; paste mode goes off before the echo, and
  // continuation lines align under the text after "You: ".
  ASSERT_TRUE(s.wait_for(kPasteOff + "\n\n  You: first line\n       second line\n")) << s.output();
  ASSERT_TRUE(s.wait_for("Got both lines\n\n> " + kPasteOn)) << s.output();
  EXPECT_EQ(json::parse(server.bodies().at(0))["messages"][1]["content"],
            "first line\nsecond line");
  std::filesystem::path history = home / ".quillomere/history";
  // History holds each message as a JSON string on its own line, so the embedded newline is stored
  // escaped.
  EXPECT_EQ(home.read(".quillomere/history"), "\"first line\\nsecond line\"\n");
  // Only the owner may read or write the history file.
  EXPECT_EQ(std::filesystem::status(history).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Ctrl-Z switches it off before the program stops, and on again after.
  s.type("\x1a");
  ASSERT_TRUE(s.wait_for(kPasteOff + "\nQuillomere is receiving SIGTSTP now.")) << s.output();
  ASSERT_TRUE(s.wait_for("fg to resume.\n" + kPasteOn)) << s.output();

  // Up brings the message back, and Enter sends it again.
  s.type("\x1b[A");
  ASSERT_TRUE(s.wait_for("> first line\n  second line")) << s.output();
  s.type("\r");
  ASSERT_TRUE(s.wait_for("Again\n\n> ")) << s.output();
  // In the second request, index 3 is the recalled message: 0 system, 1 first message, 2 its
  // answer, 3 the resend.
  EXPECT_EQ(json::parse(server.bodies().at(1))["messages"][3]["content"],
            "first line\nsecond line");
  quit(s);
}

TEST(InteractiveTest, FailedTurnIsReportedAgainAtTheNextOne) {
  TempDir project;
  StandIn server(
      json::parse(R"({"responses": [{"status": 500, "body": "boom"}, {"text": "ok now"}]})"));
  PtySession s = start(project, server.base_url());
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("first\r");
  // A failed request is shown as an LLM error and the prompt returns, rather than the program
  // ending.
  ASSERT_TRUE(
      s.wait_for("⚠ LLM error: llama-server returned 500 Internal Server Error: boom\n\n> "))
      << s.output();
  s.type("second\r");
  // At the next turn the same error is reported again, just after the echo of the new message and
  // before the new answer.
  ASSERT_TRUE(s.wait_for(
      "\n  You: second\n⚠ Error: llama-server returned 500 Internal Server Error: boom\n"))
      << s.output();
  ASSERT_TRUE(s.wait_for("ok now\n\n> "));
  quit(s);
}

TEST(InteractiveTest, ASlowReaderOfTheTerminalStillSeesEveryPiece) {
  TempDir project;
  std::string answer;
  // Each piece is "w" plus four digits, 54 x and a space: 5 + 54 + 1 = 60 bytes, so 4000 pieces
  // make 240000 bytes before "end.".
  for (int i = 0; i < 4000; ++i) {  // 240 KB in 4000 pieces, more than a terminal holds
    char word[16];
    std::snprintf(word, sizeof word, "w%04d", i);
    answer += word + std::string(54, 'x') + " ";
  }
  answer += "end.";
  // A single scripted response holds the entire answer.
  StandIn server(json{{"responses", {{{"text", answer}}}}});
  PtySession s = start(project, server.base_url());
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("talk\r");
  // Nobody reads the terminal for a while: the program cannot write, and
  // the answer keeps coming.
  std::this_thread::sleep_for(2s);
  // A long timeout lets the whole answer drain; on failure only the last 300 characters are shown.
  ASSERT_TRUE(s.wait_for("end.\n\n> ", 60s)) << s.output().substr(s.output().size() - 300);
  // The answer must appear whole, indented by two spaces, so no piece was lost while the terminal
  // was full.
  EXPECT_NE(s.output().find("\n  " + answer + "\n"), std::string::npos);
  quit(s);
}

namespace {

json bash_call(const std::string& command) {
  // Tool-call arguments are a JSON-encoded string, hence dump() on the inner object.
  return {{"tool_calls", {{{"name", "bash"}, {"arguments", json{{"command", command}}.dump()}}}}};
}

// A command that needs net-egress and only talks to a local stand-in.
std::string network_command(const StandIn& target) {
  // The port comes from the target StandIn, so the command's output is that server's /health
  // reply.
  return "curl -s http://127.0.0.1:" + std::to_string(target.port()) + "/health";
}

std::string question(const std::string& command) {
  // The exact approval prompt, with the command on its own indented line.
  return "  ? This command needs net-egress:\n    " + command +
         "\n  Run it? [y] once, [a] allow net-egress for this session, [n] no: ";
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Counts matches that do not overlap, resuming after each one: count("aaaa", "aa") is 2.
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

}  // namespace

TEST(InteractiveTest, ApprovedOnceRunsTheSameCommandAsksAgainAndARefusalGoesToTheModel) {
  TempDir project;
  StandIn target(json::object());
  std::string command = network_command(target);
  // The model asks for the same command twice, then answers; the second ask shows that a one-time
  // approval is not remembered.
  StandIn server(
      json{{"responses", {bash_call(command), bash_call(command), {{"text", "Done."}}}}});
  PtySession s = start(project, server.base_url());
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("check\r");
  ASSERT_TRUE(s.wait_for("\n  bash " + command + "\n" + question(command))) << s.output();
  s.type("y");
  // With y the command runs, and its output, the target's /health reply, is shown and returned to
  // the model.
  ASSERT_TRUE(s.wait_for("yes, once\n  | {\"status\":\"ok\"}\n")) << s.output();
  ASSERT_TRUE(s.wait_for("\n  bash " + command + "\n" + question(command))) << s.output();
  s.type("n");
  std::string refusal =
      "Command requires confirmation: net-egress. Interactive approval not yet implemented — "
      "command denied.";
  ASSERT_TRUE(s.wait_for("no\n  | x " + refusal + "\n")) << s.output();
  ASSERT_TRUE(s.wait_for("Done.\n\n> ")) << s.output();
  // The third request holds: 0 system, 1 user, 2 first call, 3 its output, 4 second call, 5 the
  // refusal text as that call's result.
  json messages = json::parse(server.bodies().at(2))["messages"];
  EXPECT_EQ(messages[3]["content"], "{\"status\":\"ok\"}");
  EXPECT_EQ(messages[5]["content"], refusal);
  quit(s);
}

TEST(InteractiveTest, ApprovedForTheSessionRunsWithoutAskingAgain) {
  TempDir project;
  StandIn target(json::object());
  std::string command = network_command(target);
  StandIn server(
      json{{"responses",
            {bash_call(command), {{"text", "One."}}, bash_call(command), {{"text", "Two."}}}}});
  PtySession s = start(project, server.base_url());
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("first\r");
  ASSERT_TRUE(s.wait_for(question(command))) << s.output();
  // The a key approves net-egress for the rest of the session.
  s.type("a");
  ASSERT_TRUE(s.wait_for("yes, for this session\n  | {\"status\":\"ok\"}\n")) << s.output();
  ASSERT_TRUE(s.wait_for("One.\n\n> ")) << s.output();
  s.type("second\r");
  // The second run of the command prints its output with no question in between.
  ASSERT_TRUE(s.wait_for("\n  bash " + command + "\n  | {\"status\":\"ok\"}\n")) << s.output();
  ASSERT_TRUE(s.wait_for("Two.\n\n> ")) << s.output();
  EXPECT_EQ(count(s.output(), "? This command needs"), 1u);
  quit(s);
}

TEST(InteractiveTest, CtrlCOrEscapeCancelsTheTurnAndTheConversationGoesOn) {
  TempDir project;
  // Script: a tool call that writes its shell's pid and sleeps, then an answer delayed 30 seconds
  // so the next turn can be cancelled while waiting, then a final answer.
  StandIn server(json::parse(R"({"responses": [
      {"tool_calls": [{"name": "bash", "arguments": "{\"command\": \"echo $$ > shell.pid; sleep 100\"}"}]},
      {"text": "too late", "delay_ms": 30000},
      {"text": "After."}]})"));
  PtySession s = start(project, server.base_url());
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("run it\r");
  ASSERT_TRUE(s.wait_for("bash echo $$ > shell.pid; sleep 100\n"));
  ASSERT_TRUE(wait_for_file(project / "shell.pid", 10s));
  // Gives the pid file time to be fully written before it is read.
  std::this_thread::sleep_for(200ms);
  pid_t shell = std::stoi(project.read("shell.pid"));
  s.type("and th");  // typed during the turn: kept for the prompt
  s.type("\x03");
  ASSERT_TRUE(s.wait_for("⚠ Turn cancelled\n\n> ")) << s.output();
  // Polls up to 100 times 20 ms, two seconds in all, for the cancelled shell to end.
  for (int i = 0; i < 100 && process_alive(shell); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(process_alive(shell));
  // The text typed during the cancelled turn reappears at the new prompt.
  ASSERT_TRUE(s.wait_for("> and th")) << s.output();

  // Escape while waiting for the model.
  s.type("en\r");
  ASSERT_TRUE(s.wait_for("\n  You: and then\n")) << s.output();
  // Leaves time for the request to reach the delayed response before Escape is pressed.
  std::this_thread::sleep_for(500ms);
  s.type("\x1b");
  ASSERT_TRUE(s.wait_for("⚠ Turn cancelled\n\n> ")) << s.output();

  s.type("go on\r");
  ASSERT_TRUE(s.wait_for("After.\n\n> ")) << s.output();
  // The cancelled request used up the delayed response, so the third body (index 2) is the one for
  // "go on".
  json messages = json::parse(server.bodies().at(2))["messages"];
  ASSERT_EQ(messages.size(), 5u) << messages.dump();
  // The cancelled tool call still gets a matching result, so every call id in the history has an
  // answer.
  EXPECT_EQ(messages[2]["tool_calls"][0]["id"], messages[3]["tool_call_id"]);
  EXPECT_EQ(messages[3]["content"], "Cancelled by the user");
  // The message cancelled before any answer goes with the next one, so roles alternate.
  EXPECT_EQ(messages[4], json({{"role", "user"}, {"content", "and then\n\ngo on"}}));
  quit(s);
}

TEST(InteractiveTest, StandardInputThatIsNotATerminalEndsAfterOnePrompt) {
  TempDir project;
  ProgramRun run = run_quillomere({project.path(), "--api-url", "http://127.0.0.1:9"},
                                  {{"NO_COLOR", "1"}}, "hello\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The output ends at the first prompt, so the piped "hello" is never answered; sandbox_line
  // pulls out the machine-dependent sandbox line.
  EXPECT_EQ(run.out, "Connecting to remote API: http://127.0.0.1:9\n" + sandbox_line(run.out) +
                         "Working in " + project.path().filename().string() +
                         ". Ask me to read, write, or edit code.\n\n> ");
}

TEST(InteractiveTest, ShellCommandsDoNotReadTheTerminal) {
  TempDir project;
  StandIn server(json::parse(R"({"responses": [
      {"tool_calls": [{"name": "bash", "arguments": "{\"command\": \"cat; echo end of input\"}"}]},
      {"text": "Read it."}]})"));
  PtySession s = start(project, server.base_url());
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("read\r");
  ASSERT_TRUE(s.wait_for("  | end of input\n")) << s.output();
  ASSERT_TRUE(s.wait_for("Read it.\n\n> "));
  quit(s);
}

TEST(InteractiveTest, SignalDuringATurnPutsTheTerminalBack) {
  TempDir project;
  StandIn server(json::parse(R"({"responses": [
      {"tool_calls": [{"name": "bash", "arguments": "{\"command\": \"touch started; sleep 100\"}"}]}]})"));
  PtySession s = start(project, server.base_url());
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("go\r");
  ASSERT_TRUE(wait_for_file(project / "started", 10s));
  std::this_thread::sleep_for(200ms);
  termios during = s.settings();  // keys are read one by one, unseen, Ctrl-C among them
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_FALSE(during.c_lflag & ECHO);
  // ISIG stays on, so Ctrl-C still raises a signal during a turn.
  EXPECT_TRUE(during.c_lflag & ISIG);
  kill(s.pid(), SIGTERM);
  // Death by a signal is reported as 128 plus its number, e.g. 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  termios after = s.settings();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST(InteractiveTest, SignalAtThePromptPutsTheTerminalBack) {
  // Both signals must restore the terminal that the line editor took at the prompt.
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir project;
    PtySession s = start(project, "http://127.0.0.1:9");
    ASSERT_TRUE(s.wait_for("\n> "));
    std::this_thread::sleep_for(200ms);  // the line editor takes the terminal just after the prompt
    // Confirms the editor has put the terminal in non-canonical mode, so the restore checked below
    // means something.
    ASSERT_FALSE(s.settings().c_lflag & ICANON);
    kill(s.pid(), sig);
    EXPECT_EQ(s.wait_exit(), 128 + sig);
    termios after = s.settings();
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
  }
}
