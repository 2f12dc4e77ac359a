// UTF-8 helpers shared by the decoder, the tools and the terminal: lossy
// decoding with U+FFFD, Unicode white space, and character-boundary stepping.
// Texts are std::string holding UTF-8 bytes throughout the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// True when the bytes are valid UTF-8.
bool is_valid(std::string_view bytes);

// Decodes bytes, replacing each maximal invalid subsequence with U+FFFD.
std::string lossy(std::string_view bytes);

// How many bytes at the end form the start of a multi-byte character that the
// bytes end inside of (0 to 3). Those bytes may still become valid when more arrive.
size_t incomplete_tail(std::string_view bytes);

// Unicode White_Space characters (tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_whitespace(char32_t c);

// Removes Unicode white space from both ends / from one end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Decodes the character starting at `pos` (which must be a boundary of valid
// UTF-8); stores its length in `len`.
char32_t decode_at(std::string_view text, size_t pos, size_t* len);

// Byte offset of the character boundary before / after `pos` in valid UTF-8.
size_t prev_boundary(std::string_view text, size_t pos);
size_t next_boundary(std::string_view text, size_t pos);

// Number of characters in valid UTF-8.
size_t char_count(std::string_view text);

// The longest start of the text of at most `limit` bytes that does not end
// inside a character.
std::string_view cut_at_bytes(std::string_view text, size_t limit);

// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t c);

}  // namespace utf8
