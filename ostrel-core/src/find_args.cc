// Reading find's command line and its file rule.
#include "find_args.h"
#include "names.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "shell_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const std::string_view>;

// A word that begins find's expression: a test, an action, an option or an
// operator.
bool begins_expression(std::string_view word) {
  return !word.empty() && std::string_view("-(!,").find(word[0]) != std::string_view::npos;
}

// The index after the options that come before the starting points.
size_t after_leading_options(Words words) {
  size_t i = 0;
  while (i < words.size()) {
    std::string_view word = words[i];
    if (word == "--") return i + 1;
    if (word == "-D") {
      i += 2;
    } else if (word == "-H" || word == "-L" || word == "-P" || word.starts_with("-O")) {
      ++i;
    } else {
      break;
    }
  }
  return std::min(i, words.size());
}

// For each index, the first index at or after it where a command that -exec
// runs ends: a ";", or a "+" right after a "{}". The size when there is none
// (find then refuses to run; the command is judged all the same).
std::vector<size_t> command_ends(Words words) {
  std::vector<size_t> ends(words.size() + 1, words.size());
  for (size_t i = words.size(); i-- > 0;) {
    bool ends_here = words[i] == ";" || (words[i] == "+" && i > 0 && words[i - 1] == kFoundFile);
    ends[i] = ends_here ? i : ends[i + 1];
  }
  return ends;
}

}  // namespace

FindLine read_find_line(std::span<const std::string_view> words) {
  FindLine line;
  size_t i = after_leading_options(words);
  for (; i < words.size() && !begins_expression(words[i]); ++i) line.start_points.push_back(i);
  std::vector<size_t> ends;
  for (; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word == "-delete") line.deletes = true;
    if (word == "-files0-from") line.start_points_from_file = true;
    if (is_one_of(word, {"-fprint", "-fprint0", "-fprintf", "-fls"}) && i + 1 < words.size()) {
      line.outputs.push_back(i + 1);
    }
    if (is_one_of(word, {"-exec", "-execdir", "-ok", "-okdir"})) {
      if (ends.empty()) ends = command_ends(words);
      bool in_folder = word == "-execdir" || word == "-okdir";
      line.execs.push_back({i + 1, ends[i + 1], in_folder});
    }
  }
  return line;
}

void classify_find_args(std::span<const PathWord> words, const Context& context,
                        CapabilitySet& capabilities) {
  std::vector<std::string> values;
  values.reserve(words.size());
  for (const PathWord& word : words) values.push_back(unquote_pattern(word.pattern));
  std::vector<std::string_view> views(values.begin(), values.end());
  FindLine line = read_find_line(views);
  if (line.deletes) {
    for (size_t i : line.start_points)
      delete_word(words[i], words[i].pattern, context, capabilities);
    if (line.start_points.empty()) delete_word(PathWord{"."}, ".", context, capabilities);
    if (line.start_points_from_file) {
      capabilities.insert(Capability::DeleteOutsideRepo);
      capabilities.insert(Capability::ExecDynamic);
    }
  }
  for (size_t i : line.outputs) write_word(words[i], words[i].pattern, context, capabilities);
}

}  // namespace ostrel_core
