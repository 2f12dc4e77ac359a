#include "tui/screen_text.h"

#include <fmt/format.h>

#include "utf8.h"

namespace tui {
namespace {

constexpr char32_t kControlPictures = 0x2400;  // U+2400 + c pictures the control character c
constexpr char32_t kDeletePicture = 0x2421;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool needs_change(unsigned char c) {
  return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c == 0xC2;
}

}  // namespace

std::string harmless(std::string_view text) {
  std::string valid = utf8::lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    auto c = static_cast<unsigned char>(valid[i]);
    if (!needs_change(c)) {
      out += valid[i];
    } else if (c == '\r') {
      continue;
    } else if (c < 0x20) {
      utf8::append(out, kControlPictures + c);
    } else if (c == 0x7F) {
      utf8::append(out, kDeletePicture);
    } else if (static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
      // U+0080 to U+009F: the 8-bit forms of escape sequences (CSI, OSC, ...).
      out += kReplacement;
      ++i;
    } else {
      out += valid[i];  // a lead byte of U+00A0 to U+00BF
    }
  }
  return out;
}

std::string not_shown_note(size_t bytes) {
  return fmt::format("...({} bytes not shown)", bytes);
}

std::string for_screen(std::string_view text, size_t limit) {
  std::string_view shown = utf8::cut_at_bytes(text, limit);
  std::string out = harmless(shown);
  if (shown.size() < text.size()) {
    out += ' ';
    out += not_shown_note(text.size() - shown.size());
  }
  return out;
}

}  // namespace tui
