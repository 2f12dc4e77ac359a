// Argument words in pattern form, the way bash holds a word between reading
// it and expanding it: quotes are gone, and every character that was quoted
// or escaped and could matter to brace expansion, tilde expansion, pathname
// expansion or a path stands behind a backslash. So '{a,b}' and \* stay
// literal while {a,b} and * expand, and "$" left unquoted marks text that
// could not be read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_core {

// One word that expands into more words than this is not judged word by word.
inline constexpr size_t kMaxBraceWords = 256;

// Whether a character is quoted by a backslash in pattern form when it was
// quoted in the command.
bool is_pattern_special(char c);

// The text in pattern form as if all of it had been quoted.
std::string quote_pattern(std::string_view text);

// Whether the text holds any of the (few) characters; one plain pass, where
// find_first_of looks up the set once for every character of the text.
inline bool contains_any(std::string_view text, std::string_view characters) {
  bool wanted[256] = {};
  for (char c : characters) wanted[static_cast<unsigned char>(c)] = true;
  for (char c : text) {
    if (wanted[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

// Whether one of the characters stands in the pattern without a backslash
// before it.
bool has_unquoted(std::string_view pattern, std::string_view characters);

// The pattern with every unquoted brace quoted: for a word that brace
// expansion made, whose braces are plain characters from then on.
std::string quote_braces(std::string_view pattern);

// A word as a shell reads it back unchanged: in single quotes.
std::string shell_quoted(std::string_view word);

// The text a pattern stands for, its quoting backslashes removed.
std::string unquote_pattern(std::string_view pattern);

// The words bash makes of a pattern by brace expansion, in its order, still
// in pattern form: comma lists a{b,c}d (nested, empty members allowed) and
// sequences {1..3}, {a..c}, {01..10..2} with prefix and suffix kept. Braces
// that make no expansion ("{}", "{x}", an unmatched brace) stay literal, as do
// "${...}" and quoted braces and commas. Nothing when there would be more
// than `limit` words.
std::optional<std::vector<std::string>> expand_braces(std::string_view pattern,
                                                      size_t limit = kMaxBraceWords);

}  // namespace ostrel_core
