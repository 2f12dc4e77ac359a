// Words that sed and awk read as their own script language: the script text
// an argument gives, and the files the script names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "file_args.h"
#include "shell_words.h"

namespace ostrel_core {

// The file a script names: literal text, no expansion of "~" or variables.
inline PathWord literal_file(std::string_view name) {
  return PathWord{quote_pattern(name)};
}

// The script text a word gives, or nothing when it holds what cannot be read
// from the command (a substitution, an unknown variable).
inline std::optional<std::string> script_text(std::string_view pattern) {
  if (has_unquoted(pattern, "$`")) return std::nullopt;
  return unquote_pattern(pattern);
}

}  // namespace ostrel_core
