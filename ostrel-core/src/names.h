// Comparing a word with a short list of names, which most rules do.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace ostrel_core {

using Names = std::initializer_list<std::string_view>;

inline bool is_one_of(std::string_view word, Names names) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

}  // namespace ostrel_core
