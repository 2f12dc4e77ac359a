#include "tui/line_editor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <stdexcept>

#include "tui/run.h"

namespace tui {
namespace {

// A terminal that delivers scripted input, one piece per read, and records
// everything written and every change of mode.
struct FakeTerminal : Terminal {
  std::deque<std::string> input;
  std::string output;
  bool raw = false;
  bool raw_available = true;
  int suspended = 0;
  std::vector<std::string> log;

  bool enable_raw() override {
    if (!raw_available) return false;
    raw = true;
    log.push_back("raw on");
    return true;
  }
  void disable_raw() override {
    if (raw) log.push_back("raw off");
    raw = false;
  }
  std::optional<std::string> read(std::chrono::milliseconds) override {
    if (input.empty()) throw std::runtime_error("script ran out");
    std::string next = input.front();
    input.pop_front();
    if (next.empty()) return std::nullopt;  // an empty piece: nothing arrived this time
    return next;
  }
  void write(std::string_view text) override { output += text; }
  void suspend() override {
    ++suspended;
    log.push_back(raw ? "suspended in raw mode" : "suspended");
  }
};

const std::string kRedraw = "\r\x1b[2K\x1b[1m>\x1b[0m ";

std::optional<std::string> type(FakeTerminal& t, std::vector<std::string> keys) {
  t.input.assign(keys.begin(), keys.end());
  return read_input(t);
}

}  // namespace

TEST(LineEditorTest, InsertsAndRedrawsWithTheCursorInCharacters) {
  FakeTerminal t;
  // h é l l o, Left twice, then x: inserted before the fourth letter.
  auto line = type(t, {"h", "\xC3\xA9", "l", "l", "o", "\x1b[D", "\x1b[D", "x", "\r"});
  EXPECT_EQ(line, "h\xC3\xA9lxlo");
  std::string expected = kRedraw + "h" + kRedraw + "h\xC3\xA9" + kRedraw + "h\xC3\xA9l" + kRedraw +
                         "h\xC3\xA9ll" + kRedraw + "h\xC3\xA9llo" + "\x1b[1D\x1b[1D" + kRedraw +
                         "h\xC3\xA9lxlo\x1b[2D" + "\n";
  EXPECT_EQ(t.output, expected);
  EXPECT_FALSE(t.raw);
}

TEST(LineEditorTest, EditingKeysAtTheEdgesDoNothing) {
  FakeTerminal t;
  auto line =
      type(t, {"\x7f", "\x1b[D", "a", "\x1b[C", "\x1b[A", "\t", "\x1b", "", "\x1b[3~", "\r"});
  EXPECT_EQ(line, "a");
  EXPECT_EQ(t.output, kRedraw + "a\n");
}

TEST(LineEditorTest, BackspaceRemovesAWholeCharacter) {
  FakeTerminal t;
  EXPECT_EQ(type(t, {"a\xE2\x82\xAC", "\x7f", "b", "\r"}), "ab");
  FakeTerminal mid;
  EXPECT_EQ(type(mid, {"abc", "\x1b[D", "\x08", "\r"}), "ac");
  EXPECT_TRUE(mid.output.ends_with(kRedraw + "ac\x1b[1D\n"));
}

TEST(LineEditorTest, ControlKeys) {
  FakeTerminal quit;
  EXPECT_EQ(type(quit, {"ab", "\x03"}), std::nullopt);
  EXPECT_EQ(quit.output, kRedraw + "a" + kRedraw + "ab\n");
  EXPECT_FALSE(quit.raw);

  FakeTerminal letters;  // Control with another letter, and Alt, insert the plain letter
  EXPECT_EQ(type(letters, {"\x04", "\x1bx", "\r"}), "dx");

  FakeTerminal stop;
  EXPECT_EQ(type(stop, {"ab", "\x1b[D", "\x1a", "c", "\n"}), "acb");
  EXPECT_EQ(stop.suspended, 1);
  EXPECT_NE(stop.output.find("\nQuillomere is receiving SIGTSTP now. Depending on your shell, use "
                             "bg to continue in the background or fg to resume.\n" +
                             kRedraw + "ab\x1b[1D"),
            std::string::npos);
  EXPECT_EQ(stop.log,
            (std::vector<std::string>{"raw on", "raw off", "suspended", "raw on", "raw off"}));
}

TEST(LineEditorTest, EscapeSequencesMaySplitAcrossReads) {
  FakeTerminal t;
  EXPECT_EQ(type(t, {"ab", "\x1b", "[D", "x", "\r"}), "axb");
}

TEST(LineEditorTest, NoRawModeMeansNoLine) {
  FakeTerminal t;
  t.raw_available = false;
  EXPECT_EQ(type(t, {}), std::nullopt);
  EXPECT_EQ(t.output, "");
}

TEST(LineEditorTest, TerminalIsRestoredWhenTheEditorFails) {
  FakeTerminal t;
  EXPECT_THROW(type(t, {"a"}), std::runtime_error);  // the script runs out mid-line
  EXPECT_FALSE(t.raw);
}

TEST(PromptTest, BoldUnlessNoColor) {
  FakeTerminal t;
  unsetenv("NO_COLOR");
  print_prompt(t);
  setenv("NO_COLOR", "1", 1);
  print_prompt(t);
  unsetenv("NO_COLOR");
  EXPECT_EQ(t.output, "\n\x1b[1m>\x1b[0m \n> ");
}

TEST(ParseInputTest, SlashCommandsAndMessages) {
  using namespace input;
  EXPECT_EQ(parse_input(std::nullopt), InputAction(Quit{}));
  EXPECT_EQ(parse_input("   "), std::nullopt);
  EXPECT_EQ(parse_input("  /help "), InputAction(Help{}));
  EXPECT_EQ(parse_input("/clear"), InputAction(Clear{}));
  EXPECT_EQ(parse_input("/HELP"), InputAction(Submit{"/HELP"}));
  EXPECT_EQ(parse_input("/help me"), InputAction(Submit{"/help me"}));
  EXPECT_EQ(parse_input("\xE3\x80\x80 fix it \t"), InputAction(Submit{"fix it"}));
}

}  // namespace tui
