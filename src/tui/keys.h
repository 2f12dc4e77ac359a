// Turning the bytes a terminal sends in raw mode into key presses: Enter,
// Backspace, Delete, Tab, Escape, the arrows, Home and End (with Control or
// Alt), Control or Alt with a character, UTF-8 characters, and bracketed
// pastes. Which bytes mean which key is kept in tables in keys.cc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tui {

struct Key {
  enum class Code {
    Char,
    Enter,
    Backspace,
    Delete,
    Tab,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Paste,
    Other
  };
  Code code = Code::Other;
  std::string text;      // Char: the character's UTF-8 bytes; Paste: the pasted text
  bool control = false;  // pressed together with Control
  bool alt = false;      // pressed together with Alt (Option, Meta)

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  void feed(std::string_view bytes) { pending_ += bytes; }
  // The next complete key, if the bytes so far hold one. A paste is one key,
  // complete when its end marker has arrived. With `flush` (no more bytes came
  // quickly), a sequence that has not completed is taken as it stands (a lone
  // Escape), and a paste still under way gives what it holds so far.
  std::optional<Key> next(bool flush = false);
  // Bytes wait that do not make a key yet.
  bool has_pending() const { return !pending_.empty(); }

 private:
  std::optional<Key> next_paste(bool flush);
  std::string pending_;
  bool in_paste_ = false;  // between the start and end markers of a bracketed paste
};

}  // namespace tui
