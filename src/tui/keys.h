// Turning the bytes a terminal sends in raw mode into key presses: Enter,
// Backspace, the arrows, Control with a letter, and UTF-8 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tui {

struct Key {
  enum class Code { Char, Enter, Backspace, Left, Right, Other };
  Code code = Code::Other;
  std::string text;      // the character's UTF-8 bytes, for Code::Char
  bool control = false;  // pressed together with Control (and nothing else)

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  void feed(std::string_view bytes) { pending_ += bytes; }
  // The next complete key, if the bytes so far hold one. With `flush`, a
  // sequence that has not completed is taken as it stands (a lone Escape).
  std::optional<Key> next(bool flush = false);
  bool has_pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace tui
