// How many terminal columns a character takes: two for East Asian wide and
// full-width characters (CJK, Hangul, most emoji), none for combining marks
// and invisible format characters, one for the rest.
#pragma once

#include <cstddef>
#include <string_view>

namespace tui {

// 0, 1 or 2; control characters count 0.
int char_width(char32_t c);

// Columns the valid UTF-8 text takes on one line.
size_t display_width(std::string_view text);

}  // namespace tui
