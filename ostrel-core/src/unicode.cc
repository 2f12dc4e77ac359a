// Unicode helpers over generated tables (tools/gen_unicode_tables.py).
#include "unicode.h"

#include <algorithm>
#include <iterator>

namespace ostrel_core {
namespace {

#include "unicode_tables.inc"

// Continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while 0x28 ("(") gives 0x00.
bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Encodes by range, from one to four bytes. For U+00E9: 0xC0 | (0xE9 >> 6) is 0xC3, and 0x80 |
// (0xE9 & 0x3F) is 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// lower_bound needs kLowercasePairs sorted by its first element. A code point with no pair maps to
// itself.
char32_t lower_code_point(char32_t c) {
  auto it =
      std::lower_bound(std::begin(kLowercasePairs), std::end(kLowercasePairs), c,
                       [](const char32_t(&pair)[2], char32_t value) { return pair[0] < value; });
  if (it != std::end(kLowercasePairs) && (*it)[0] == c) return (*it)[1];
  return c;
}

}  // namespace

// Sets length to 1 first, so every invalid return below leaves it at 1. The byte lambda reads
// without bounds checks, so pos must be below text.size(); bytes after the lead are read only
// after the size check further down.
char32_t decode_utf8(std::string_view text, size_t pos, size_t* length) {
  *length = 1;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  size_t size;
  char32_t c;
  char32_t minimum;
  // Leads 0x80–0xC1 and 0xF5–0xFF fall to the else branch: stray continuation bytes, leads that
  // could only start overlong two-byte forms, and leads beyond U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, c = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, c = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return kInvalidCodePoint;
  }
  // A truncated sequence such as "\xE2\x82" is rejected here, before any read past the end of the
  // text.
  if (pos + size > text.size()) return kInvalidCodePoint;
  for (size_t i = 1; i < size; ++i) {
    if (!is_continuation(byte(i))) return kInvalidCodePoint;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not valid text.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kInvalidCodePoint;
  *length = size;
  return c;
}

// In ASCII, c | 0x20 folds capitals to small letters ('A' 0x41 becomes 0x61). Above ASCII,
// upper_bound finds the first range starting after c, and c belongs to the range before it when it
// does not pass that range's end.
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  auto it =
      std::upper_bound(std::begin(kAlphanumericRanges), std::end(kAlphanumericRanges), c,
                       [](char32_t value, const char32_t(&range)[2]) { return value < range[0]; });
  if (it == std::begin(kAlphanumericRanges)) return false;
  return c <= (*std::prev(it))[1];
}

// ASCII bytes are lower-cased without decoding. One invalid sequence anywhere makes the whole
// result empty.
std::optional<std::string> to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++pos;
      continue;
    }
    size_t length;
    char32_t c = decode_utf8(text, pos, &length);
    if (c == kInvalidCodePoint) return std::nullopt;
    // U+0130 lower-cases to two code points, which a one-to-one pair table cannot hold, so it is
    // special-cased.
    if (c == 0x130) {
      out += "i\xCC\x87";  // capital I with dot above: "i" and a combining dot
    } else {
      append_utf8(out, lower_code_point(c));
    }
    pos += length;
  }
  return out;
}

}  // namespace ostrel_core
