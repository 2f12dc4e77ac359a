#include "tui/keys.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "utf8.h"

namespace tui {
namespace {

using Code = Key::Code;

constexpr char kEscape = 0x1B;
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr int kPasteStartNumber = 200;

// Control bytes with a key of their own; the others are Control with a letter.
constexpr std::pair<unsigned char, Code> kControlBytes[] = {
    {'\r', Code::Enter},     {'\n', Code::Enter}, {0x08, Code::Backspace},
    {0x7F, Code::Backspace}, {'\t', Code::Tab},
};

// The final letter of "ESC [ ... X" and "ESC O X".
constexpr std::pair<char, Code> kLetterKeys[] = {
    {'A', Code::Up},   {'B', Code::Down}, {'C', Code::Right},
    {'D', Code::Left}, {'H', Code::Home}, {'F', Code::End},
};

// The number of "ESC [ n ~" (200 starts a paste).
constexpr std::pair<int, Code> kTildeKeys[] = {
    {1, Code::Home}, {3, Code::Delete}, {4, Code::End}, {7, Code::Home}, {8, Code::End},
};

template <class K, size_t N>
Code look_up(const std::pair<K, Code> (&table)[N], K what) {
  auto at = std::find_if(std::begin(table), std::end(table),
                         [&](const auto& entry) { return entry.first == what; });
  return at == std::end(table) ? Code::Other : at->second;
}

Key code(Code c) {
  return {c, {}, false, false};
}

Key character(char32_t c) {
  Key k = code(Code::Char);
  utf8::append(k.text, c);
  return k;
}

Key control_byte(unsigned char b) {
  Code c = look_up(kControlBytes, b);
  if (c != Code::Other) return code(c);
  Key k = code(Code::Char);
  k.control = true;
  if (b == 0) {
    k.text = " ";
  } else if (b <= 0x1A) {
    k.text = std::string(1, static_cast<char>('a' + b - 1));
  } else {
    k.text = std::string(1, static_cast<char>('4' + b - 0x1C));  // 0x1C..0x1F: Control with 4..7
  }
  return k;
}

// The numbers of a control sequence's parameters, "1;5" → {1, 5}.
std::vector<int> parameters(std::string_view text) {
  std::vector<int> out;
  while (true) {
    size_t end = std::min(text.find(';'), text.size());
    int value = 0;
    std::from_chars(text.data(), text.data() + end, value);
    out.push_back(value);
    if (end == text.size()) return out;
    text.remove_prefix(end + 1);
  }
}

// "ESC [ params final": the key, with the modifiers xterm encodes in the
// second parameter (1 + Shift 1 + Alt 2 + Control 4 + Meta 8).
Key control_sequence(std::string_view params, char final) {
  std::vector<int> numbers = parameters(params);
  Key k = code(final == '~' ? look_up(kTildeKeys, numbers[0]) : look_up(kLetterKeys, final));
  if (numbers.size() >= 2 && numbers[1] > 1) {
    int modifiers = numbers[1] - 1;
    k.alt = (modifiers & (2 | 8)) != 0;
    k.control = (modifiers & 4) != 0;
  }
  return k;
}

// A key decoded from the start of some bytes, and how many bytes it took.
struct Decoded {
  Key key;
  size_t used = 0;
  bool paste_starts = false;
};

std::optional<Decoded> decode(std::string_view s, bool flush);

// Alt with the key that follows the Escape at the start.
std::optional<Decoded> with_alt(std::optional<Decoded> rest) {
  if (!rest) return std::nullopt;
  rest->key.alt = true;
  rest->used += 1;
  return rest;
}

// "ESC [ ... X": the sequence, or nothing while its final byte has not arrived.
std::optional<Decoded> decode_control_sequence(std::string_view s) {
  for (size_t i = 2; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x40 || c > 0x7E) continue;
    std::string_view params = s.substr(2, i - 2);
    if (c == '~' && parameters(params)[0] == kPasteStartNumber) {
      return Decoded{code(Code::Other), i + 1, true};
    }
    return Decoded{control_sequence(params, static_cast<char>(c)), i + 1};
  }
  return std::nullopt;
}

// Bytes starting with Escape.
std::optional<Decoded> decode_escape(std::string_view s, bool flush) {
  std::optional<Decoded> complete;
  if (s.size() == 1) {
    if (flush) complete = Decoded{code(Code::Escape), 1};
  } else if (s[1] == '[') {
    complete = decode_control_sequence(s);
  } else if (s[1] == 'O') {
    if (s.size() >= 3) complete = Decoded{code(look_up(kLetterKeys, s[2])), 3};
  } else if (s[1] != kEscape) {
    return with_alt(decode(s.substr(1), flush));
  } else if (s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
    // Alt with a key that sends a sequence of its own (rxvt and others).
    return with_alt(decode_escape(s.substr(1), flush));
  } else if (s.size() >= 3 || flush) {
    complete = Decoded{code(Code::Escape), 1};  // Escape pressed twice: the first of them
  }
  if (complete || !flush) return complete;
  if (s.size() == 2) return with_alt(Decoded{character(static_cast<unsigned char>(s[1])), 1});
  return Decoded{code(Code::Other), s.size()};
}

std::optional<Decoded> decode(std::string_view s, bool flush) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b == kEscape) return decode_escape(s, flush);
  if (b < 0x20 || b == 0x7F) return Decoded{control_byte(b), 1};
  if (b < 0x80) return Decoded{character(b), 1};
  std::string_view head = s.substr(0, 4);
  if (utf8::incomplete_tail(head) == head.size() && !flush) return std::nullopt;
  size_t len;
  char32_t c = utf8::decode_at(s, 0, &len);
  if (c == 0xFFFD && len == 1) return Decoded{code(Code::Other), 1};
  return Decoded{character(c), len};
}

// How many bytes at the end of `text` could be the start of `marker`.
size_t partial_marker(std::string_view text, std::string_view marker) {
  for (size_t n = std::min(text.size(), marker.size() - 1); n > 0; --n) {
    if (text.ends_with(marker.substr(0, n))) return n;
  }
  return 0;
}

}  // namespace

std::optional<Key> KeyDecoder::next(bool flush) {
  if (in_paste_) return next_paste(flush);
  if (pending_.empty()) return std::nullopt;
  auto decoded = decode(pending_, flush);
  if (!decoded) return std::nullopt;
  pending_.erase(0, decoded->used);
  if (decoded->paste_starts) {
    in_paste_ = true;
    return next_paste(flush);
  }
  return decoded->key;
}

std::optional<Key> KeyDecoder::next_paste(bool flush) {
  Key paste = code(Code::Paste);
  size_t end = pending_.find(kPasteEnd);
  size_t take = end;
  if (end != std::string::npos) {
    in_paste_ = false;
  } else {
    if (!flush) return std::nullopt;
    // The rest is slow to come: hand over what has arrived, but not the start
    // of the end marker or of a character.
    take = pending_.size() - partial_marker(pending_, kPasteEnd);
    take -= utf8::incomplete_tail(std::string_view(pending_).substr(0, take));
    if (take == 0) return std::nullopt;
  }
  paste.text = utf8::lossy(std::string_view(pending_).substr(0, take));
  pending_.erase(0, end == std::string::npos ? take : end + kPasteEnd.size());
  return paste;
}

}  // namespace tui
