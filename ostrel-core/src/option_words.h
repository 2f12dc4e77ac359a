// Reading a program's options the way getopt_long reads them: one-letter
// options after "-", several to a word ("-xzf"), where a letter that takes a
// value takes the rest of the word or, when nothing follows it, the next
// word; long options after "--", matched by their whole name or by any
// beginning of it that fits only one, with the value after "=" or in the next
// word. "--" ends the options, and "-" alone is an operand. Most programs read
// options among the operands too; wrappers stop at their first operand.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel_core {

struct OptionSyntax {
  // Letters that take a value: the rest of the word, or the next word.
  std::string_view value_letters;
  // Letters whose value can only be written attached ("-i.bak").
  std::string_view attached_letters;
  // The program's long options without their dashes: those that take a value
  // ("--file F" or "--file=F"), and all the others. Abbreviations are matched
  // against both, so both list every option of the program.
  std::span<const std::string_view> long_values;
  std::span<const std::string_view> long_flags;
  // Options may stand after operands; false: the first operand ends them.
  bool permutes = true;
};

// One option as the program reads it.
struct Option {
  char letter = 0;        // a one-letter option; 0 for a long one
  std::string_view name;  // a long option's full name (as written when none matches)
  std::optional<std::string_view> value;
  size_t word = 0;  // the index of the word that holds the value, else of the option

  bool is(char l) const { return letter != 0 && letter == l; }
  bool is(std::string_view long_name) const { return letter == 0 && name == long_name; }
};

struct ReadWords {
  std::vector<Option> options;
  std::vector<size_t> operands;  // the indices of the operands, in order
};

// A word that begins with "-", read as an option whatever follows.
inline bool is_option(std::string_view word) {
  return word.starts_with("-");
}

// A word that is empty or does not begin with "-": a name, a value, a command.
inline bool is_operand(std::string_view word) {
  return !is_option(word);
}

ReadWords read_options(std::span<const std::string_view> words, const OptionSyntax& syntax);

// Whether one of the options read is the letter or the long option.
bool has_option(const ReadWords& read, char letter, std::string_view long_name);

}  // namespace ostrel_core
