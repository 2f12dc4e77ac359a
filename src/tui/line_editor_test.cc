/*
 * Drives read_input with a scripted FakeTerminal and checks both the message returned and the
 * exact bytes written. Each read hands out one scripted piece, a fresh Keyboard decodes it, and
 * every redraw and cursor move lands in the output string. The fixture clears NO_COLOR so prompts
 * are bold by default. One History is kept across the calls in a test, so later calls see earlier
 * messages.
 */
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
  // Pieces still to be read. Running out throws, so a script that never sends Enter fails instead
  // of looping forever.
  std::deque<std::string> input;
  std::string output;
  bool raw = false;
  bool raw_available = true;
  int width = 80;
  int suspended = 0;
  std::vector<std::string> log;

  bool enable_raw() override {
    if (!raw_available) return false;
    raw = true;
    log.push_back("raw on");
    return true;
  }
  bool enable_keys() override {
    if (!raw_available) return false;
    raw = true;
    log.push_back("keys on");
    return true;
  }
  void disable_raw() override {
    // Logs only a real change, so a second disable_raw when raw mode is already off leaves one
    // entry; end_line and then read_input's guard both make that call.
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
  int columns() override { return width; }
  void suspend() override {
    ++suspended;
    // Records whether raw mode was still on, so a test can tell whether the editor left it before
    // stopping.
    log.push_back(raw ? "suspended in raw mode" : "suspended");
  }
};

// NO_COLOR as a test sets it, restored afterwards.
class LineEditorTest : public testing::Test {
 protected:
  // Saves any NO_COLOR from the environment and clears it, so the tests start from the bold
  // prompt.
  void SetUp() override {
    if (const char* value = getenv("NO_COLOR")) saved_ = value;
    unsetenv("NO_COLOR");
  }
  void TearDown() override {
    saved_ ? setenv("NO_COLOR", saved_->c_str(), 1) : unsetenv("NO_COLOR");
  }
  // A new Keyboard per call carries no keys over from an earlier call, while history is shared by
  // every call in one test.
  std::optional<std::string> type(FakeTerminal& t, std::vector<std::string> keys) {
    t.input.assign(keys.begin(), keys.end());
    Keyboard keyboard(t);
    return read_input(keyboard, history);
  }
  History history;

 private:
  std::optional<std::string> saved_;
};

// Start of a one-row redraw: carriage return, erase the row, then the prompt with bold turned on
// and off.
const std::string kRedraw = "\r\x1b[2K\x1b[1m>\x1b[0m ";

// Key presses as terminals send them.
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kUp = "\x1b[A", kDown = "\x1b[B";
const std::string kHome = "\x1b[H", kEnd = "\x1b[F", kDelete = "\x1b[3~";
const std::string kAltLeft = "\x1b[1;3D", kAltRight = "\x1b[1;3C", kAltEnter = "\x1b\r";

}  // namespace

// Each typed character redraws the whole row, while each Left only moves one column back, the
// accented letter being one column wide. After x is inserted, the row is redrawn and the cursor
// steps back two columns over "lo".
TEST_F(LineEditorTest, InsertsAndRedrawsWithTheCursorInColumns) {
  FakeTerminal t;
  // h é l l o, Left twice, then x: inserted before the fourth letter.
  auto line = type(t, {"h", "\xC3\xA9", "l", "l", "o", kLeft, kLeft, "x", "\r"});
  EXPECT_EQ(line, "h\xC3\xA9lxlo");
  std::string expected = kRedraw + "h" + kRedraw + "h\xC3\xA9" + kRedraw + "h\xC3\xA9l" + kRedraw +
                         "h\xC3\xA9ll" + kRedraw + "h\xC3\xA9llo" + "\x1b[1D\x1b[1D" + kRedraw +
                         "h\xC3\xA9lxlo\x1b[2D" + "\n";
  EXPECT_EQ(t.output, expected);
  EXPECT_FALSE(t.raw);
}

// None of these keys changes the text or moves the cursor past an edge, so the output is only the
// redraw for "a" and the final newline. The empty piece after the Escape is a read that brings
// nothing, so the lone Escape is taken as a key.
TEST_F(LineEditorTest, EditingKeysAtTheEdgesDoNothing) {
  FakeTerminal t;
  auto line = type(t, {"\x7f", kLeft, kHome, "\x01", "\x17", "\x15", "a", kRight, kEnd, "\x05", kUp,
                       kDown, "\t", "\x1b", "", kDelete, "\x0b", "\r"});
  EXPECT_EQ(line, "a");
  EXPECT_EQ(t.output, kRedraw + "a\n");
}

// The text typed, then the keys, then "|" to show where the cursor ended up.
struct KeyCase {
  const char* name;
  std::string typed;
  std::vector<std::string> keys;
  std::string result;
};

// Ctrl-W deletes back to a space and takes "../src" whole, while Alt-Left also stops at a hyphen.
// Ctrl-Y inserts what Ctrl-W cut, so "two" lands before "one ".
TEST_F(LineEditorTest, EachKeyFamily) {
  const KeyCase cases[] = {
      {"Left, Right", "abc", {kLeft, kLeft, kRight}, "ab|c"},
      {"Ctrl-B, Ctrl-F", "abc", {"\x02", "\x02", "\x06"}, "ab|c"},
      {"Home", "abc", {kHome}, "|abc"},
      {"Home as ESC [1~", "abc", {"\x1b[1~"}, "|abc"},
      {"Home as ESC O H", "abc", {"\x1bOH"}, "|abc"},
      {"End", "abc", {kHome, kEnd}, "abc|"},
      {"End as ESC [4~", "abc", {kHome, "\x1b[4~"}, "abc|"},
      {"Ctrl-A", "abc", {"\x01"}, "|abc"},
      {"Ctrl-E", "abc", {"\x01", "\x05"}, "abc|"},
      {"Delete", "abc", {kHome, kDelete}, "|bc"},
      {"Delete at the end", "abc", {kDelete}, "abc|"},
      {"Backspace", "abc", {kLeft, "\x7f"}, "a|c"},
      {"Ctrl-U", "one two", {kLeft, "\x15"}, "|o"},
      {"Ctrl-K", "one two", {"\x01", kRight, "\x0b"}, "o|"},
      {"Ctrl-W", "git  commit -m x", {"\x17"}, "git  commit -m |"},
      {"Ctrl-W over spaces", "one two  ", {"\x17"}, "one |"},
      {"Ctrl-W keeps punctuation with the word", "cd ../src", {"\x17"}, "cd |"},
      {"Ctrl-Y puts back what was cut", "one two", {"\x17", "\x01", "\x19"}, "two|one "},
      {"Alt-Left", "one two-three", {kAltLeft}, "one two-|three"},
      {"Alt-Left twice", "one two-three", {kAltLeft, kAltLeft}, "one |two-three"},
      {"Alt-Right", "one two", {kHome, kAltRight}, "one| two"},
      {"Alt-b, Alt-f",
       "one two",
       {"\x1b"
        "b",
        "\x1b"
        "b",
        "\x1b"
        "f"},
       "one| two"},
      {"Ctrl-Left, Ctrl-Right", "one two", {"\x1b[1;5D", "\x1b[1;5D", "\x1b[1;5C"}, "one| two"},
      {"Alt-Left as ESC ESC [D", "one two", {"\x1b\x1b[D"}, "one |two"},
      {"Alt-Backspace", "one two", {"\x1b\x7f"}, "one |"},
      {"Alt-d",
       "one two",
       {kHome,
        "\x1b"
        "d"},
       "| two"},
      {"Word moves skip accented letters' marks",
       "caf\x65\xCC\x81 x",
       {kAltLeft, kAltLeft},
       "|caf\x65\xCC\x81 x"},
      {"Left steps over a combining mark", "e\xCC\x81", {kLeft}, "|e\xCC\x81"},
      {"Backspace takes the mark with its letter", "ae\xCC\x81", {"\x7f"}, "a|"},
      {"Other Control letters type the letter", "", {"\x04", "\x07"}, "dg|"},
      {"Alt with an unbound letter types it", "", {"\x1bx"}, "x|"},
      {"Tab and Escape do nothing", "a", {"\t", "\x1b", ""}, "a|"},
  };
  for (const auto& c : cases) {
    FakeTerminal t;
    std::vector<std::string> keys = {c.typed};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.insert(keys.end(), {"|", "\r"});
    EXPECT_EQ(type(t, keys), c.result) << c.name;
  }
}

TEST_F(LineEditorTest, KeysWorkOnTheLineTheCursorIsOnAndUpDownMoveBetweenLines) {
  // Up and Down keep the display column: in the wide-character case, column 2 on "xy" lands after
  // the first two-column character.
  const KeyCase cases[] = {
      {"Home", "one\ntwo", {kHome}, "one\n|two"},
      {"End", "one\ntwo", {kUp, kHome, kEnd}, "one|\ntwo"},
      {"Ctrl-U", "one\ntwo", {"\x15"}, "one\n|"},
      {"Ctrl-K joins the next line at a line's end", "one\ntwo", {kUp, "\x0b"}, "one|two"},
      {"Up keeps the column", "abcdef\nxy", {kUp}, "ab|cdef\nxy"},
      {"Up to a shorter line", "ab\nxyz", {kUp}, "ab|\nxyz"},
      {"Down keeps the column", "abc\nxyz", {kUp, kLeft, kDown}, "abc\nxy|z"},
      {"Up keeps the column in wide characters",
       "\xE4\xB8\xAD\xE6\x96\x87\nxy",
       {kUp},
       "\xE4\xB8\xAD|\xE6\x96\x87\nxy"},
      {"Delete joins lines", "one\ntwo", {kUp, kDelete}, "one|two"},
      {"Backspace joins lines", "one\ntwo", {kHome, "\x7f"}, "one|two"},
  };
  for (const auto& c : cases) {
    FakeTerminal t;
    // The text goes in as a bracketed paste, so its line break is inserted instead of acting as
    // Enter, which would submit the message.
    std::vector<std::string> keys = {"\x1b[200~" + c.typed + "\x1b[201~"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.insert(keys.end(), {"|", "\r"});
    EXPECT_EQ(type(t, keys), c.result) << c.name;
  }
}

TEST_F(LineEditorTest, APasteWithLineBreaksIsOneMessageSentWithEnter) {
  FakeTerminal t;
  // The cut at byte 14 falls after the first letter of "second", so the paste's end marker arrives
  // in a later read than its start. CR LF, CR and LF each become one break, the tab is kept and
  // drawn as four columns after the two-column indent, and the Escape before "[31m" is dropped.
  std::string pasted = "\x1b[200~first\r\nsecond\rthird\n\tindented\x1b[31m\x1b[201~";
  // The paste may arrive in pieces, split anywhere.
  auto line = type(t, {"> ", pasted.substr(0, 14), pasted.substr(14), "!", "\r"});
  EXPECT_EQ(line, "> first\nsecond\nthird\n\tindented[31m!");
  // Lines after the first are indented under the first; a tab is drawn as spaces.
  EXPECT_NE(t.output.find("> first\r\n  second\r\n  third\r\n      indented[31m"),
            std::string::npos)
      << t.output;
  EXPECT_EQ(history.entries(), std::vector<std::string>{*line});
}

TEST_F(LineEditorTest, ANewLineWithAltEnterOrABackslashBeforeEnter) {
  FakeTerminal t;
  // A backslash followed by Enter turns into the break, so the backslash itself is not in the
  // message.
  EXPECT_EQ(type(t, {"one\\", "\r", "two", kAltEnter, "three", "\r"}), "one\ntwo\nthree");
  FakeTerminal middle;  // a backslash inside the line is sent as it is
  EXPECT_EQ(type(middle, {"a\\b", "\r"}), "a\\b");
  FakeTerminal not_at_the_end;
  // The backslash sits just before the cursor here, yet Enter still sends, because the cursor is
  // not at the line's end.
  EXPECT_EQ(type(not_at_the_end, {"a\\b", kLeft, "\r"}), "a\\b");
}

TEST_F(LineEditorTest, LinesAreRedrawnFromTheFirstRow) {
  FakeTerminal t;
  auto line = type(t, {"ab", kAltEnter, "c", kUp, "x", "\r"});
  EXPECT_EQ(line, "axb\nc");
  // Once the text spans two rows, a redraw first goes up to the first row, clears to the end of
  // the screen and writes every row. The cursor is then moved from where the text ended to its own
  // place, here up one row and to column 4 after "ax".
  std::string expected = kRedraw + "a" + kRedraw + "ab" + kRedraw + "ab\r\n  " +  // Alt-Enter
                         "\x1b[1A\r\x1b[J\x1b[1m>\x1b[0m ab\r\n  c" +  // c, on the second row
                         "\x1b[1A\r\x1b[3C" +  // Up: to the first row, column 3
                         "\r\x1b[J\x1b[1m>\x1b[0m axb\r\n  c\x1b[1A\r\x1b[4C" +  // x
                         "\x1b[1B\n";  // Enter: below the last row
  EXPECT_EQ(t.output, expected);
}

TEST_F(LineEditorTest, WideCharactersMoveTheCursorByTheirColumns) {
  FakeTerminal t;
  // 中 (two columns), e with a combining acute (one), 😀 (two), then Left three times.
  auto line = type(
      t, {"\xE4\xB8\xAD", "e\xCC\x81", "\xF0\x9F\x98\x80", kLeft, kLeft, kLeft, "|", kEnd, "\r"});
  EXPECT_EQ(line,
            "|\xE4\xB8\xAD"
            "e\xCC\x81\xF0\x9F\x98\x80");
  // Left steps back over two, one and two columns: the cursor moves by each character's width, not
  // by its bytes.
  std::string moves = "\x1b[2D\x1b[1D\x1b[2D";
  EXPECT_NE(t.output.find("\xF0\x9F\x98\x80" + moves + kRedraw), std::string::npos) << t.output;
  // After "|" is typed, the cursor goes back over the five columns behind it.
  EXPECT_NE(t.output.find(kRedraw + "|\xE4\xB8\xAD"
                                    "e\xCC\x81\xF0\x9F\x98\x80\x1b[5D"),
            std::string::npos);
  EXPECT_TRUE(t.output.ends_with("\x1b[5C\n"));  // End
}

TEST_F(LineEditorTest, ALongLineWrapsAtTheTerminalsWidth) {
  FakeTerminal t;
  t.width = 10;
  // "> " and eight letters fill the first row; the ninth and Home move between rows.
  auto line = type(t, {"abcdefgh", "i", kHome, "\r"});
  EXPECT_EQ(line, "abcdefghi");
  // The first row is full, so the redraw for "i" starts one row up. Home then goes up a row to
  // column 2, and Enter drops one row below the text.
  EXPECT_NE(t.output.find(kRedraw + "abcdefgh\r\n" + "\x1b[1A\r\x1b[J\x1b[1m>\x1b[0m abcdefghi" +
                          "\x1b[1A\r\x1b[2C" + "\x1b[1B\n"),
            std::string::npos)
      << testing::PrintToString(t.output);
}

TEST_F(LineEditorTest, NoColorKeepsEveryRedrawPlain) {
  setenv("NO_COLOR", "1", 1);
  FakeTerminal t;
  auto line = type(t, {"ab", kAltEnter, "c", "d", "\x7f", "\x1a", "\r"});
  EXPECT_EQ(line, "ab\nc");
  EXPECT_EQ(t.output.find("\x1b[1m"), std::string::npos) << testing::PrintToString(t.output);
  EXPECT_EQ(t.output.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(t.output.find("\r\x1b[2K> a"), std::string::npos);
  EXPECT_NE(t.output.find("\x1b[1A\r\x1b[J> ab\r\n  c"), std::string::npos);
}

TEST_F(LineEditorTest, UpAndDownWalkThroughEarlierMessages) {
  history.add("first");
  history.add("second\nline");
  FakeTerminal t;
  // Up shows the newest; on its second line Up goes to its first, then to the one before.
  auto line = type(t, {"draft", kUp, kUp, kUp, "!", kUp, kDown, kDown, kDown, "\r"});
  EXPECT_EQ(line, "draft");
  EXPECT_NE(t.output.find(kRedraw + "second\r\n  line"), std::string::npos);
  EXPECT_NE(t.output.find(kRedraw + "first!"), std::string::npos);

  // An entry changed and left is not kept; one sent again becomes the newest.
  FakeTerminal again;
  EXPECT_EQ(type(again, {kUp, kUp, "\r"}), "second\nline");
  // The first call added "draft". Sending "second\nline" again moved it after "draft" instead of
  // adding a copy, and the edit to "first" was not kept.
  EXPECT_EQ(history.entries(), (std::vector<std::string>{"first", "draft", "second\nline"}));

  FakeTerminal down;  // Down past the newest comes back to what was being typed
  EXPECT_EQ(type(down, {"new", kUp, kUp, kDown, kDown, kDown, "\r"}), "new");
}

TEST_F(LineEditorTest, OnlyRealMessagesGoIntoTheHistory) {
  FakeTerminal blank, quit, twice;
  EXPECT_EQ(type(blank, {"  ", "\r"}), "  ");
  EXPECT_EQ(type(quit, {"never sent", "\x03"}), std::nullopt);
  EXPECT_EQ(type(twice, {"same", "\r"}), "same");
  FakeTerminal twice_more;
  EXPECT_EQ(type(twice_more, {"same", "\r"}), "same");
  // Whitespace alone is returned as typed but not recorded, Ctrl-C records nothing, and the same
  // message sent twice is recorded once.
  EXPECT_EQ(history.entries(), std::vector<std::string>{"same"});
}

TEST_F(LineEditorTest, BackspaceRemovesAWholeCharacter) {
  FakeTerminal t;
  EXPECT_EQ(type(t, {"a\xE2\x82\xAC", "\x7f", "b", "\r"}), "ab");
  FakeTerminal mid;
  // 0x08 is Backspace too; the output ends with the redraw and a one-column step back over "c".
  EXPECT_EQ(type(mid, {"abc", kLeft, "\x08", "\r"}), "ac");
  EXPECT_TRUE(mid.output.ends_with(kRedraw + "ac\x1b[1D\n"));
}

TEST_F(LineEditorTest, ControlKeys) {
  FakeTerminal quit;
  EXPECT_EQ(type(quit, {"ab", "\x03"}), std::nullopt);
  EXPECT_EQ(quit.output, kRedraw + "a" + kRedraw + "ab\n");
  EXPECT_FALSE(quit.raw);

  FakeTerminal letters;  // Control with another letter, and Alt, insert the plain letter
  EXPECT_EQ(type(letters, {"\x04", "\x1bx", "\r"}), "dx");

  FakeTerminal stop;
  // After Ctrl-Z the notice is printed and "ab" is redrawn with the cursor back between the
  // letters; a line feed then submits just as a carriage return does.
  EXPECT_EQ(type(stop, {"ab", kLeft, "\x1a", "c", "\n"}), "acb");
  EXPECT_EQ(stop.suspended, 1);
  EXPECT_NE(stop.output.find("\nQuillomere is receiving SIGTSTP now. Depending on your shell, use "
                             "bg to continue in the background or fg to resume.\n" +
                             kRedraw + "ab\x1b[1D"),
            std::string::npos);
  EXPECT_EQ(stop.log,
            (std::vector<std::string>{"raw on", "raw off", "suspended", "raw on", "raw off"}));
}

TEST_F(LineEditorTest, SuspendingInTheSecondRowRedrawsBelowTheNotice) {
  FakeTerminal t;
  EXPECT_EQ(type(t, {"a", kAltEnter, "b", "\x1a", "\r"}), "a\nb");
  // The view forgot its rows, so the redraw is a one-row clear below the notice instead of a move
  // up to the old first row.
  EXPECT_TRUE(t.output.ends_with("fg to resume.\n" + kRedraw + "a\r\n  b\n"))
      << testing::PrintToString(t.output);
}

TEST_F(LineEditorTest, EscapeSequencesMaySplitAcrossReads) {
  FakeTerminal t;
  // The Escape and "[D" come in separate reads, with no empty read between them, and still decode
  // as one Left.
  EXPECT_EQ(type(t, {"ab", "\x1b", "[D", "x", "\r"}), "axb");
}

TEST_F(LineEditorTest, NoRawModeMeansNoLine) {
  FakeTerminal t;
  t.raw_available = false;
  EXPECT_EQ(type(t, {}), std::nullopt);
  EXPECT_EQ(t.output, "");
}

TEST_F(LineEditorTest, TerminalIsRestoredWhenTheEditorFails) {
  FakeTerminal t;
  // The throw passes through read_input's guard, which takes the terminal out of raw mode.
  EXPECT_THROW(type(t, {"a"}), std::runtime_error);  // the script runs out mid-line
  EXPECT_FALSE(t.raw);
}

TEST_F(LineEditorTest, PromptIsBoldUnlessNoColor) {
  FakeTerminal t;
  print_prompt(t);
  setenv("NO_COLOR", "1", 1);
  print_prompt(t);
  EXPECT_EQ(t.output, "\n\x1b[1m>\x1b[0m \n> ");
}

// No input means Quit and blank input means nothing. A command counts only as the exact lowercase
// word once outer whitespace is trimmed. Everything else is sent trimmed at both ends, with inner
// line breaks kept.
TEST(ParseInputTest, SlashCommandsAndMessages) {
  using namespace input;
  EXPECT_EQ(parse_input(std::nullopt), InputAction(Quit{}));
  EXPECT_EQ(parse_input("   "), std::nullopt);
  EXPECT_EQ(parse_input("  /help "), InputAction(Help{}));
  EXPECT_EQ(parse_input("/clear"), InputAction(Clear{}));
  EXPECT_EQ(parse_input("/HELP"), InputAction(Submit{"/HELP"}));
  EXPECT_EQ(parse_input("/help me"), InputAction(Submit{"/help me"}));
  EXPECT_EQ(parse_input("\xE3\x80\x80 fix it \t"), InputAction(Submit{"fix it"}));
  EXPECT_EQ(parse_input("\n two\nlines \n"), InputAction(Submit{"two\nlines"}));
}

}  // namespace tui
