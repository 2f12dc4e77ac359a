// What an awk program does besides computing: the commands it runs
// (system(), output piped to a command, a command piped to getline), the
// files it reads (getline < file) and writes (print > file, >> file), the
// network connections it opens (gawk's /inet files), and what cannot be read
// from its text (a command or file made at run time, indirect calls through
// @name(), @include and @load).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel_core {

struct AwkProgram {
  bool readable = true;        // false: an unterminated string or regex
  bool runs_unseen = false;    // a command or function known only at run time
  bool writes_unseen = false;  // output to a file named at run time
  bool reads_unseen = false;   // input from a file named at run time
  bool connects = false;       // /inet/...: a network connection
  std::vector<std::string> commands;
  std::vector<std::string> fed_commands;  // print | "cmd": fed the program's output
  std::vector<std::string> reads;
  std::vector<std::string> writes;
};

AwkProgram read_awk_program(std::string_view program);

}  // namespace ostrel_core
