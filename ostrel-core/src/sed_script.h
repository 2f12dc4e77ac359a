// What a sed script does besides editing text: the commands it runs (the e
// command, the e flag of s), the files it reads (r, R) and the files it writes
// (w, W, the w flag of s). Read the way GNU sed reads scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel_core {

struct SedScript {
  bool readable = true;               // false: the text is no script sed would run
  bool runs_pattern_space = false;    // e alone, or the e flag: runs text made at run time
  std::vector<std::string> commands;  // e COMMAND
  std::vector<std::string> reads;
  std::vector<std::string> writes;
};

SedScript read_sed_script(std::string_view script);

}  // namespace ostrel_core
