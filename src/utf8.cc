/*
 * UTF-8 helpers built around one validator. sequence_length reads a lead byte's length and the
 * range its second byte must fall in, and valid_prefix walks forward while the bytes stay valid.
 * is_valid, lossy, incomplete_tail and decode_at act on valid_prefix's length and completeness.
 * Boundary stepping, counting and trimming go through decode_at and prev_boundary, while
 * cut_at_bytes looks only at continuation bits.
 */
#include "utf8.h"

namespace utf8 {
namespace {

bool is_cont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of the sequence a lead byte announces, and the allowed range of the
// second byte (which excludes overlong forms and surrogates); 0 for a bad lead.
size_t sequence_length(unsigned char lead, unsigned char* lo, unsigned char* hi) {
  *lo = 0x80;
  *hi = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After 0xE0, a second byte of at least 0xA0 rules out overlong forms; after 0xED, at most
    // 0x9F rules out surrogates.
    if (lead == 0xE0) *lo = 0xA0;
    if (lead == 0xED) *hi = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After 0xF0, the second byte must be 0x90 or more (no overlong form); after 0xF4, it must be
    // at most 0x8F (nothing above U+10FFFF).
    if (lead == 0xF0) *lo = 0x90;
    if (lead == 0xF4) *hi = 0x8F;
    return 4;
  }
  return 0;
}

// How many bytes from `pos` are a valid prefix of the sequence starting there
// (at least 1 even for a bad lead), and whether the whole sequence is complete.
size_t valid_prefix(std::string_view s, size_t pos, bool* complete) {
  unsigned char lo, hi;
  auto lead = static_cast<unsigned char>(s[pos]);
  size_t need = sequence_length(lead, &lo, &hi);
  *complete = need == 1;
  if (need <= 1) return 1;
  size_t n = 1;
  while (n < need && pos + n < s.size()) {
    auto b = static_cast<unsigned char>(s[pos + n]);
    bool ok = n == 1 ? (b >= lo && b <= hi) : is_cont(b);
    // The byte that broke the sequence is not counted, so it starts the next check: "\xE2\x82z"
    // gives 2 bytes, incomplete, and 'z' is then read on its own.
    if (!ok) return n;
    ++n;
  }
  *complete = n == need;
  return n;
}

}  // namespace

bool is_valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    bool complete;
    size_t n = valid_prefix(s, i, &complete);
    if (!complete) return false;
    i += n;
  }
  return true;
}

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t valid_from = 0;  // start of the run of valid bytes not yet copied
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    bool complete;
    size_t n = valid_prefix(s, i, &complete);
    if (!complete) {
      out.append(s.substr(valid_from, i - valid_from));
      out.append("\xEF\xBF\xBD");
      // The replaced bytes are skipped; "\xC0\xAF" takes two turns of 1 byte each and gives two
      // U+FFFD.
      valid_from = i + n;
    }
    i += n;
  }
  out.append(s.substr(valid_from));
  return out;
}

size_t incomplete_tail(std::string_view s) {
  // The last lead byte, at most three bytes from the end, decides.
  size_t i = s.size();
  // Steps back over continuation bytes; the first lead within three bytes of the end decides. For
  // "a\xE0\x80", 0x80 is below 0xE0's lower bound 0xA0, so the prefix is 1 byte and ends before
  // the end, and the result is 0.
  while (i > 0 && s.size() - i < 3) {
    --i;
    if (is_cont(static_cast<unsigned char>(s[i]))) continue;
    unsigned char lo, hi;
    if (sequence_length(static_cast<unsigned char>(s[i]), &lo, &hi) < 2) return 0;
    bool complete;
    size_t n = valid_prefix(s, i, &complete);
    return !complete && i + n == s.size() ? n : 0;
  }
  return 0;
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t decode_at(std::string_view s, size_t pos, size_t* len) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  bool complete;
  size_t n = valid_prefix(s, pos, &complete);
  *len = n;
  // Invalid input yields U+FFFD with the length of the bad prefix, so callers still move on by at
  // least one byte.
  if (!complete || n == 1) return complete ? b0 : 0xFFFD;
  // 0x7F >> n keeps the lead's payload bits: for C3 A9, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 =
  // 0xE9.
  char32_t c = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  return c;
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n;
    if (!is_whitespace(decode_at(s, i, &n))) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = prev_boundary(s, end);
    size_t n;
    // Trimming also stops when the character found does not end exactly at `end`, as with a stray
    // continuation byte.
    if (!is_whitespace(decode_at(s, start, &n)) || start + n != end) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

size_t prev_boundary(std::string_view s, size_t pos) {
  if (pos == 0) return 0;
  size_t i = pos - 1;
  while (i > 0 && is_cont(static_cast<unsigned char>(s[i])) && pos - i < 4) --i;
  return i;
}

size_t next_boundary(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  size_t n;
  decode_at(s, pos, &n);
  return pos + n;
}

size_t char_count(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i = next_boundary(s, i)) ++count;
  return count;
}

void append(std::string& out, char32_t c) {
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

std::string_view cut_at_bytes(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // text[end] exists because the text is longer than limit. Backing up stops at a lead byte or
  // after three steps, so "ab✓cd" cut at 4 falls back from inside ✓ to 2.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace utf8
