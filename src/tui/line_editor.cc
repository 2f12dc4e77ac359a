#include "tui/line_editor.h"

#include <fmt/format.h>

#include "scope_guard.h"
#include "tui/render.h"
#include "utf8.h"

namespace tui {
namespace {

const char* const kSuspendNotice =
    "\nQuillomere is receiving SIGTSTP now. Depending on your shell, use bg to continue in the "
    "background or fg to resume.\n";

struct Editor {
  Terminal& terminal;
  std::string text;
  size_t cursor = 0;

  void insert(const std::string& ch) {
    text.insert(cursor, ch);
    cursor += ch.size();
    redraw_input_line(terminal, text, cursor);
  }
  void backspace() {
    if (cursor == 0) return;
    size_t start = utf8::prev_boundary(text, cursor);
    text.erase(start, cursor - start);
    cursor = start;
    redraw_input_line(terminal, text, cursor);
  }
  void left() {
    if (cursor == 0) return;
    cursor = utf8::prev_boundary(text, cursor);
    terminal.write("\x1b[1D");
  }
  void right() {
    if (cursor >= text.size()) return;
    cursor = utf8::next_boundary(text, cursor);
    terminal.write("\x1b[1C");
  }
  void suspend() {
    terminal.disable_raw();
    terminal.write(kSuspendNotice);
    terminal.suspend();  // returns once the program is continued
    terminal.enable_raw();
    redraw_input_line(terminal, text, cursor);
  }
};

}  // namespace

void print_prompt(Terminal& terminal) {
  terminal.write(no_color() ? "\n> " : "\n\x1b[1m>\x1b[0m ");
}

void redraw_input_line(Terminal& terminal, std::string_view text, size_t cursor) {
  std::string out = "\r\x1b[2K\x1b[1m>\x1b[0m ";
  out += text;
  size_t after = utf8::char_count(text.substr(cursor));
  if (after > 0) out += fmt::format("\x1b[{}D", after);
  terminal.write(out);
}

std::optional<std::string> read_input(Terminal& terminal) {
  if (!terminal.enable_raw()) return std::nullopt;
  ScopeGuard restore([&] { terminal.disable_raw(); });  // on every way out
  Editor editor{terminal, {}, 0};
  KeyDecoder decoder;
  for (;;) {
    auto key = read_key(terminal, decoder, std::chrono::milliseconds(100));
    if (!key) continue;
    switch (key->code) {
      case Key::Code::Enter:
        terminal.disable_raw();
        terminal.write("\n");
        return editor.text;
      case Key::Code::Backspace:
        editor.backspace();
        break;
      case Key::Code::Left:
        editor.left();
        break;
      case Key::Code::Right:
        editor.right();
        break;
      case Key::Code::Other:
        break;
      case Key::Code::Char:
        if (key->control && key->text == "c") {
          terminal.disable_raw();
          terminal.write("\n");
          return std::nullopt;
        }
        if (key->control && key->text == "z") {
          editor.suspend();
          break;
        }
        editor.insert(key->text);
        break;
    }
  }
}

}  // namespace tui
