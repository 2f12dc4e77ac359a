// find's command line: the starting points, and the actions that delete
// what is found, write a file or run a command. Every word after the starting
// points that names such an action is taken for one, wherever it stands (also
// as another option's value or inside a command that -exec runs): reading it
// as an action when find would not can only judge too much, never too little.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "file_args.h"
#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"

namespace ostrel_core {

// The words of a command that -exec, -execdir, -ok or -okdir runs: [begin,
// end), up to the ";" or the "{}" "+" that ends it.
struct FindExec {
  size_t begin = 0;
  size_t end = 0;
  bool in_found_folder = false;  // -execdir, -okdir
};

struct FindLine {
  // The indices of the starting points: the words before the first
  // expression word, after the options -H, -L, -P, -D VALUE and -O<level>.
  // None stands for ".".
  std::vector<size_t> start_points;
  // -files0-from: further starting points come from a file.
  bool start_points_from_file = false;
  bool deletes = false;
  // The indices of the files that -fprint, -fprint0, -fprintf and -fls write.
  std::vector<size_t> outputs;
  std::vector<FindExec> execs;
};

// `words` are find's arguments as values (quotes removed).
FindLine read_find_line(std::span<const std::string_view> words);

// The word that stands for each file found in a command that find runs.
inline constexpr std::string_view kFoundFile = "{}";

// find's file rule: -delete deletes every starting point (everything found
// is at or below one), and the -fprint family writes its file.
void classify_find_args(std::span<const PathWord> words, const Context& context,
                        CapabilitySet& capabilities);

}  // namespace ostrel_core
