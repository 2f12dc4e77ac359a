/*
 * Splits text into lines, joins views with a separator, and shortens long text to its first and
 * last lines around a count of those omitted.
 */
#include "text.h"

#include <fmt/format.h>

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    // Only a carriage return before "\n" is dropped; an unterminated last line such as "a\r" keeps
    // it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string cut_middle_lines(std::string_view text, size_t limit, size_t head, size_t tail) {
  auto lines = split_lines(text);
  // head plus tail must not exceed the line count; e.g. 10 lines, limit 5, head 2, tail 2 give two
  // lines, "...(6 lines omitted)", two lines.
  if (lines.size() <= limit) return std::string(text);
  std::vector<std::string_view> first(lines.begin(), lines.begin() + head);
  std::vector<std::string_view> last(lines.end() - tail, lines.end());
  return join(first, "\n") + fmt::format("\n...({} lines omitted)\n", lines.size() - head - tail) +
         join(last, "\n");
}
