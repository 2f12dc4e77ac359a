// Small readers of argument words that the command rules share: whole-word
// tests, options and operands, the first operand.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "names.h"
#include "option_words.h"

namespace ostrel_core {

using Words = std::span<const std::string>;

inline bool has_word(Words words, Names names) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return is_one_of(w, names); });
}

// A long option, alone or with its value attached after "=".
inline bool has_long_option(Words args, Names options) {
  return std::any_of(args.begin(), args.end(), [&](std::string_view a) {
    return is_one_of(a.substr(0, a.find('=')), options);
  });
}

// The index of the first operand, skipping options (and, after an option in
// `value_options`, its value).
inline std::optional<size_t> first_operand(Words args, Names value_options = {}) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (is_operand(args[i])) return i;
    if (args[i] == "--") return i + 1 < args.size() ? std::optional(i + 1) : std::nullopt;
    if (is_one_of(args[i], value_options)) ++i;
  }
  return std::nullopt;
}

// The value of an option written as "--name=VALUE" or "--name VALUE" (or
// "-x VALUE" for a one-letter name) at `i`; `next` is set to the index after
// it. Nothing when the word is not that option.
inline std::optional<std::string_view> option_value(Words args, size_t i, std::string_view name,
                                                    size_t* next = nullptr) {
  std::string_view word = args[i];
  if (word == name) {
    if (i + 1 >= args.size()) return std::nullopt;
    if (next) *next = i + 2;
    return std::string_view(args[i + 1]);
  }
  if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
    if (next) *next = i + 1;
    return word.substr(name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace ostrel_core
