// getopt_long's reading of a command line, without its error messages: an
// option a program would refuse is read as well as it can be, since the
// rules that use it only look for options that change what is written.
#include "option_words.h"

#include <algorithm>

namespace ostrel_core {
namespace {

using Names = std::span<const std::string_view>;

bool contains(Names names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The long option a written name stands for: its whole name, or the only
// option whose name begins with it.
std::optional<std::string_view> match_long(std::string_view written, const OptionSyntax& syntax) {
  if (written.empty()) return std::nullopt;
  if (contains(syntax.long_values, written) || contains(syntax.long_flags, written)) {
    return written;
  }
  std::optional<std::string_view> found;
  for (Names names : {syntax.long_values, syntax.long_flags}) {
    for (std::string_view name : names) {
      if (!name.starts_with(written)) continue;
      if (found) return std::nullopt;  // ambiguous
      found = name;
    }
  }
  return found;
}

class Reader {
 public:
  Reader(std::span<const std::string_view> words, const OptionSyntax& syntax)
      : words_(words), syntax_(syntax) {}

  ReadWords read() {
    size_t i = 0;
    while (i < words_.size()) {
      std::string_view word = words_[i];
      if (word == "--") {
        operands_from(i + 1);
        break;
      }
      if (word.size() < 2 || word[0] != '-') {
        if (!syntax_.permutes) {
          operands_from(i);
          break;
        }
        read_.operands.push_back(i++);
        continue;
      }
      i = word[1] == '-' ? long_option(i) : short_options(i);
    }
    return std::move(read_);
  }

 private:
  void operands_from(size_t i) {
    for (; i < words_.size(); ++i) read_.operands.push_back(i);
  }

  // "--name", "--name=value" or "--name value"; returns the next index.
  size_t long_option(size_t i) {
    std::string_view body = words_[i].substr(2);
    size_t eq = body.find('=');
    std::string_view written = body.substr(0, eq);
    auto name = match_long(written, syntax_);
    Option option{0, name.value_or(written), std::nullopt, i};
    if (eq != std::string_view::npos) {
      option.value = body.substr(eq + 1);
    } else if (name && contains(syntax_.long_values, *name) && i + 1 < words_.size()) {
      option.value = words_[i + 1];
      option.word = i + 1;
    }
    read_.options.push_back(option);
    return option.word + 1;
  }

  // A cluster of letters; the first that takes a value ends it.
  size_t short_options(size_t i) {
    std::string_view word = words_[i];
    for (size_t pos = 1; pos < word.size(); ++pos) {
      Option option{word[pos], {}, std::nullopt, i};
      std::string_view rest = word.substr(pos + 1);
      bool takes_value = syntax_.value_letters.find(word[pos]) != std::string_view::npos;
      bool takes_attached = syntax_.attached_letters.find(word[pos]) != std::string_view::npos;
      if (takes_value && rest.empty() && i + 1 < words_.size()) {
        option.value = words_[i + 1];
        option.word = i + 1;
      } else if ((takes_value || takes_attached) && !rest.empty()) {
        option.value = rest;
      }
      read_.options.push_back(option);
      if (takes_value || takes_attached) return option.word + 1;
    }
    return i + 1;
  }

  std::span<const std::string_view> words_;
  const OptionSyntax& syntax_;
  ReadWords read_;
};

}  // namespace

ReadWords read_options(std::span<const std::string_view> words, const OptionSyntax& syntax) {
  return Reader(words, syntax).read();
}

bool has_option(const ReadWords& read, char letter, std::string_view long_name) {
  return std::any_of(read.options.begin(), read.options.end(),
                     [&](const Option& o) { return o.is(letter) || o.is(long_name); });
}

}  // namespace ostrel_core
