// Options that write a file. Programs with an option syntax are read as
// getopt reads them; the others (curl, wget, compilers, go) are scanned for
// the output options alone: "-o FILE", "-oFILE", "-o=FILE", "--output FILE",
// "--output=FILE", and for curl and wget the last letter of a cluster
// ("-sSLo FILE"). "-" is standard output.
#include "output_args.h"

#include <algorithm>
#include <optional>
#include <string>

#include "option_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const PathWord>;

void write_value(const PathWord& word, std::string_view value, const Context& context,
                 CapabilitySet& capabilities) {
  if (value == "-" || value.empty()) return;
  write_word(word, value, context, capabilities);
}

bool names_long_output(const WrittenOptions& writes, std::string_view name) {
  return std::find(writes.long_names.begin(), writes.long_names.end(), name) !=
         writes.long_names.end();
}

// The programs read with their option syntax: operands are read (but the
// one that is written), and the output options' values are written.
void read_with_syntax(const ProgramRule& rule, Words words, const Context& context,
                      CapabilitySet& capabilities) {
  ReadWords read = read_options(patterns_of(words), *rule.options);
  const WrittenOptions* writes = rule.writes;
  for (size_t k = 0; k < read.operands.size(); ++k) {
    const PathWord& word = words[read.operands[k]];
    if (writes && writes->operand >= 0 && k == static_cast<size_t>(writes->operand)) {
      write_value(word, word.pattern, context, capabilities);
    } else if (rule.files == FileRule::kRead) {
      read_word(word, word.pattern, context, capabilities);
    }
  }
  if (!writes) return;
  for (const Option& option : read.options) {
    bool output =
        (option.letter != 0 && writes->letters.find(option.letter) != std::string::npos) ||
        (option.letter == 0 && names_long_output(*writes, option.name));
    if (output && option.value)
      write_value(words[option.word], *option.value, context, capabilities);
  }
}

// The value of a one-letter output option in the word at `i`, starting at
// `pos` (after the letter): the rest of the word, or the next word.
void write_letter_value(Words words, size_t i, size_t pos, const Context& context,
                        CapabilitySet& capabilities) {
  std::string_view rest = std::string_view(words[i].pattern).substr(pos);
  if (rest.starts_with("=")) rest.remove_prefix(1);
  if (!rest.empty()) {
    write_value(words[i], rest, context, capabilities);
  } else if (i + 1 < words.size()) {
    write_value(words[i + 1], words[i + 1].pattern, context, capabilities);
  }
}

void scan_outputs(const WrittenOptions& writes, Words words, const Context& context,
                  CapabilitySet& capabilities) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i].pattern;
    if (word == "--") return;
    if (word.starts_with("--")) {
      size_t eq = word.find('=');
      if (!names_long_output(writes, word.substr(2, eq == std::string_view::npos ? eq : eq - 2))) {
        continue;
      }
      if (eq != std::string_view::npos) {
        write_value(words[i], word.substr(eq + 1), context, capabilities);
      } else if (i + 1 < words.size()) {
        write_value(words[i + 1], words[i + 1].pattern, context, capabilities);
      }
    } else if (word.size() > 1 && word[0] == '-') {
      size_t last = writes.clusters ? word.size() - 1 : 1;
      for (size_t pos = 1; pos <= last; ++pos) {
        if (writes.letters.find(word[pos]) == std::string_view::npos) continue;
        write_letter_value(words, i, pos + 1, context, capabilities);
        break;
      }
    }
  }
}

}  // namespace

void classify_output_args(const ProgramRule& rule, std::span<const PathWord> words,
                          const Context& context, CapabilitySet& capabilities) {
  if (rule.options) {
    read_with_syntax(rule, words, context, capabilities);
    return;
  }
  if (rule.files == FileRule::kRead) {
    for (const PathWord& word : words) {
      if (is_operand(word.pattern)) read_word(word, word.pattern, context, capabilities);
    }
  }
  if (rule.writes) scan_outputs(*rule.writes, words, context, capabilities);
}

}  // namespace ostrel_core
