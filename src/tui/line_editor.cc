/*
 * Reads one message from the user in raw mode. Each key is looked up in the binding table. A bound
 * key becomes an Action that Editor applies to its EditBuffer or to the history browser, and an
 * unbound character or paste is filtered and inserted. After each key the whole input is redrawn
 * if the text changed, or only the cursor is moved if just the cursor moved. read_input loops
 * until a key submits or quits, restores the terminal on every way out, and records each sent
 * message in the history.
 */
#include "tui/line_editor.h"

#include <algorithm>
#include <iterator>

#include "scope_guard.h"
#include "tui/display_width.h"
#include "tui/edit_buffer.h"
#include "tui/input_view.h"
#include "tui/keys.h"
#include "tui/render.h"
#include "utf8.h"

namespace tui {
namespace {

// Every effect a bound key can have; apply turns each into a buffer edit, a history step, a
// suspend or an Outcome.
enum class Action {
  Submit,
  NewLine,
  Backspace,
  Delete,
  Left,
  Right,
  WordLeft,
  WordRight,
  LineStart,
  LineEnd,
  Up,
  Down,
  KillToLineStart,
  KillToLineEnd,
  KillWordBack,
  KillWordForward,
  Yank,
  Quit,
  Suspend,
};

using Code = Key::Code;

// Build keys the way the decoder reports them, so table entries compare equal: Control or Alt with
// a letter is a Char key whose text is that letter.
Key plain(Code code) {
  return {code, {}, false, false};
}
Key alt(Code code) {
  return {code, {}, false, true};
}
Key control(Code code) {
  return {code, {}, true, false};
}
Key alt(char letter) {
  return {Code::Char, std::string(1, letter), false, true};
}
Key control(char letter) {
  return {Code::Char, std::string(1, letter), true, false};
}

struct Binding {
  Key key;
  Action action;
};

// What each key does. A character key that is not here is typed as its plain
// character, whatever the modifiers; any other key not here does nothing.
const Binding kBindings[] = {
    {plain(Code::Enter), Action::Submit},
    {alt(Code::Enter), Action::NewLine},
    {plain(Code::Backspace), Action::Backspace},
    {plain(Code::Delete), Action::Delete},
    {plain(Code::Left), Action::Left},
    {control('b'), Action::Left},
    {plain(Code::Right), Action::Right},
    {control('f'), Action::Right},
    {alt(Code::Left), Action::WordLeft},
    {control(Code::Left), Action::WordLeft},
    {alt('b'), Action::WordLeft},
    {alt(Code::Right), Action::WordRight},
    {control(Code::Right), Action::WordRight},
    {alt('f'), Action::WordRight},
    {plain(Code::Home), Action::LineStart},
    {control('a'), Action::LineStart},
    {plain(Code::End), Action::LineEnd},
    {control('e'), Action::LineEnd},
    {plain(Code::Up), Action::Up},
    {control('p'), Action::Up},
    {plain(Code::Down), Action::Down},
    {control('n'), Action::Down},
    {control('u'), Action::KillToLineStart},
    {control('k'), Action::KillToLineEnd},
    {control('w'), Action::KillWordBack},
    {alt(Code::Backspace), Action::KillWordBack},
    {alt('d'), Action::KillWordForward},
    {control('y'), Action::Yank},
    {control('c'), Action::Quit},
    {control('z'), Action::Suspend},
};

// Finds a binding equal in code, text and both modifiers, and the first match wins. Ctrl-Alt-Left,
// for example, matches nothing and does nothing. An unmatched Char key such as Ctrl-D falls
// through to typing its letter.
std::optional<Action> action_for(const Key& key) {
  auto at = std::find_if(std::begin(kBindings), std::end(kBindings),
                         [&](const Binding& b) { return b.key == key; });
  if (at == std::end(kBindings)) return std::nullopt;
  return at->action;
}

// What of a pasted or typed text goes into the message: line breaks of any
// kind become "\n", tabs stay, other control characters are dropped.
std::string typeable(std::string_view text) {
  // Decodes one character at a time, so "a\r\nb\rc" becomes "a\nb\nc". An Escape inside a paste is
  // dropped while the bytes after it stay. A character with no width is kept only from 0x300 up,
  // which keeps combining marks with their letters.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t c = utf8::decode_at(text, i, &len);
    if (c == '\r') {
      out += '\n';
      // A carriage return followed by a line feed is one break, so the feed is consumed with it
      // instead of adding a second newline.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++len;
    } else if (c == '\n' || c == '\t' || char_width(c) > 0 || c >= 0x300) {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

enum class Outcome { Editing, Submitted, Quit };

class Editor {
 public:
  Editor(Terminal& terminal, const History& history)
      : terminal_(terminal), view_(terminal, no_color()), browser_(history) {}

  // The text and cursor from before the key are compared with those after it, so a key that
  // changes nothing writes nothing to the terminal.
  Outcome handle(const Key& key) {
    std::string text_before = buffer_.text();
    size_t cursor_before = buffer_.cursor();
    Outcome outcome = Outcome::Editing;
    if (auto action = action_for(key)) {
      outcome = apply(*action);
    } else if (key.code == Code::Char || key.code == Code::Paste) {
      buffer_.insert(typeable(key.text));
    }
    if (outcome != Outcome::Editing) return outcome;
    if (buffer_.text() != text_before) {
      view_.draw(buffer_.text(), buffer_.cursor());
    } else if (buffer_.cursor() != cursor_before) {
      view_.move_cursor(buffer_.text(), buffer_.cursor());
    }
    return Outcome::Editing;
  }

  const std::string& text() const { return buffer_.text(); }

  // Done with the line: what comes next is written below it.
  void end_line() {
    view_.leave(buffer_.text());
    terminal_.disable_raw();
    terminal_.write("\n");
  }

 private:
  Outcome apply(Action action) {
    switch (action) {
      case Action::Submit:
        // A true result means the buffer split the line, as the tests show for a backslash at the
        // end with the cursor there, so Enter keeps editing instead of sending.
        if (buffer_.break_line_at_backslash()) return Outcome::Editing;
        return Outcome::Submitted;
      case Action::NewLine:
        buffer_.insert("\n");
        break;
      case Action::Backspace:
        buffer_.backspace();
        break;
      case Action::Delete:
        buffer_.delete_forward();
        break;
      case Action::Left:
        buffer_.left();
        break;
      case Action::Right:
        buffer_.right();
        break;
      case Action::WordLeft:
        buffer_.word_left();
        break;
      case Action::WordRight:
        buffer_.word_right();
        break;
      case Action::LineStart:
        buffer_.line_start();
        break;
      case Action::LineEnd:
        buffer_.line_end();
        break;
      case Action::Up:
        // Up first moves between the message's own lines; only on its first line does it step to
        // an older history entry, handing over the current text.
        if (!buffer_.line_up()) show(browser_.older(buffer_.text()));
        break;
      case Action::Down:
        if (!buffer_.line_down()) show(browser_.newer(buffer_.text()));
        break;
      case Action::KillToLineStart:
        buffer_.kill_to_line_start();
        break;
      case Action::KillToLineEnd:
        buffer_.kill_to_line_end();
        break;
      case Action::KillWordBack:
        buffer_.kill_word_back();
        break;
      case Action::KillWordForward:
        buffer_.kill_word_forward();
        break;
      case Action::Yank:
        buffer_.yank();
        break;
      case Action::Quit:
        return Outcome::Quit;
      case Action::Suspend:
        suspend();
        break;
    }
    return Outcome::Editing;
  }

  // Nothing means there is no entry in that direction, and the buffer stays as it was.
  void show(std::optional<std::string> entry) {
    if (!entry) return;
    buffer_.set(std::move(*entry));
  }

  // After the process resumes, raw mode is turned back on and the view forgets where it last drew,
  // so the redraw starts afresh below whatever was printed meanwhile.
  void suspend() {
    suspend_with_notice(terminal_);
    terminal_.enable_raw();
    view_.forget();
    view_.draw(buffer_.text(), buffer_.cursor());
  }

  Terminal& terminal_;
  InputView view_;
  EditBuffer buffer_;
  HistoryBrowser browser_;
};

}  // namespace

void print_prompt(Terminal& terminal) {
  std::string text = "\n";
  text += prompt_text(no_color());
  terminal.write(text);
}

std::optional<std::string> read_input(Keyboard& keyboard, History& history) {
  Terminal& terminal = keyboard.terminal();
  if (!terminal.enable_raw()) return std::nullopt;
  ScopeGuard restore([&] { terminal.disable_raw(); });  // on every way out
  Editor editor(terminal, history);
  for (;;) {
    // When a read gives nothing within 100 ms, the loop simply waits again.
    auto key = keyboard.next(std::chrono::milliseconds(100));
    if (!key) continue;
    Outcome outcome = editor.handle(*key);
    if (outcome == Outcome::Editing) continue;
    editor.end_line();
    if (outcome == Outcome::Quit) return std::nullopt;
    history.add(editor.text());
    return editor.text();
  }
}

}  // namespace tui
