// Just enough Unicode for the path and variable-name rules: UTF-8 decoding,
// the letter-or-digit test that bounds shell variable names, and lower-casing
// for the case-insensitive path comparisons.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel_core {

// Marks a byte that does not start a valid UTF-8 sequence.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// Decodes the character starting at `pos` and stores its length in bytes in
// `length`. Invalid UTF-8 yields kInvalidCodePoint with length 1.
char32_t decode_utf8(std::string_view text, size_t pos, size_t* length);

// Letters and digits in the Unicode sense: general categories L* and N*.
bool is_alphanumeric(char32_t c);

// The text lower-cased character by character (Unicode mappings, U+0130
// included); nothing when the text is not valid UTF-8.
std::optional<std::string> to_lower(std::string_view text);

}  // namespace ostrel_core
