#include "tui/keys.h"

#include "utf8.h"

namespace tui {
namespace {

Key plain(char32_t c) {
  Key k{Key::Code::Char, {}, false};
  utf8::append(k.text, c);
  return k;
}

Key control(char letter) {
  return {Key::Code::Char, std::string(1, letter), true};
}

Key code(Key::Code c) {
  return {c, {}, false};
}

// A control byte as the key it stands for.
Key control_key(unsigned char b) {
  switch (b) {
    case '\r':
    case '\n':
      return code(Key::Code::Enter);
    case 0x08:
    case 0x7F:
      return code(Key::Code::Backspace);
    case '\t':
      return code(Key::Code::Other);
    case 0x00:
      return control(' ');
    default:
      break;
  }
  if (b <= 0x1A) return control(static_cast<char>('a' + b - 1));
  return control(static_cast<char>('4' + b - 0x1C));  // 0x1C..0x1F: Control with 4..7
}

// Length of an escape sequence starting at 0 ("\e[...X" or "\eOX"), or 0 when
// it has not arrived whole yet.
size_t escape_length(std::string_view s) {
  if (s.size() < 3) return 0;
  if (s[1] == 'O') return 3;
  for (size_t i = 2; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
  }
  return 0;
}

}  // namespace

std::optional<Key> KeyDecoder::next(bool flush) {
  if (pending_.empty()) return std::nullopt;
  auto b = static_cast<unsigned char>(pending_[0]);
  size_t used = 1;
  Key key;
  if (b == 0x1B) {
    if (pending_.size() == 1) {
      if (!flush) return std::nullopt;
      key = code(Key::Code::Other);  // Escape on its own
    } else if (pending_[1] == '[' || pending_[1] == 'O') {
      used = escape_length(pending_);
      if (used == 0) {
        if (!flush) return std::nullopt;
        used = pending_.size();
        key = code(Key::Code::Other);
      } else {
        char final = pending_[used - 1];
        key = code(final == 'D'   ? Key::Code::Left
                   : final == 'C' ? Key::Code::Right
                                  : Key::Code::Other);
      }
    } else {
      pending_.erase(0, 1);  // Alt with a key: the key itself
      return next(flush);
    }
  } else if (b < 0x20 || b == 0x7F) {
    key = control_key(b);
  } else if (b < 0x80) {
    key = plain(b);
  } else {
    size_t tail = utf8::incomplete_tail(pending_.substr(0, 4));
    if (tail == std::min<size_t>(pending_.size(), 4) && !flush) return std::nullopt;
    size_t len;
    char32_t c = utf8::decode_at(pending_, 0, &len);
    used = len;
    key = c == 0xFFFD && len == 1 ? code(Key::Code::Other) : plain(c);
  }
  pending_.erase(0, used);
  return key;
}

}  // namespace tui
