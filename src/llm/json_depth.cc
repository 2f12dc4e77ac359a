/*
 * Counts bracket depth in one scan, ignoring everything between unescaped quotes, and pairs that
 * check with the error that names the limit.
 */
#include "llm/json_depth.h"

#include <fmt/format.h>

namespace llm {

bool json_depth_within(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Fails at the first opener that passes the limit: "[[" with a limit of 1 stops at the
      // second bracket.
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

Error json_too_deep(size_t max_depth) {
  return Error(fmt::format("JSON nested deeper than {} levels", max_depth));
}

}  // namespace llm
