// Where a shell or an interpreter takes the program it runs from: text given
// on its command line (sh -c TEXT, python -c CODE, ...), a module (python
// -m), a script file, or standard input. Shells and python read their
// one-letter options in clusters (bash -ec, -es, -euo pipefail; python3 -Bc,
// -c'CODE', -Im), and the same reading decides both whether the program is
// command-line text and whether it comes from standard input.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "programs.h"

namespace ostrel_core {

// Views into the argument words: valid while they live.
struct CodeInput {
  // The program is text on the command line: no script, no standard input.
  bool inline_code = false;
  // The program is read from standard input.
  bool reads_stdin = false;
  // The script file named, if any.
  std::string_view script;
  // The script is a descriptor other than standard input (/dev/fd/3): text
  // that another command or a redirect of this one fills.
  bool script_from_descriptor = false;
  // python -m: the module run as the program, and the index of the first
  // word after the one naming it, where the module's own arguments begin.
  std::string_view module;
  size_t module_args = 0;
};

// A shell invoked with these arguments. Long options (bash's, with one dash
// or two) come first; then clusters of one-letter options after "-" or "+",
// where "c" makes the first word after the options the program text, "s"
// reads the program from standard input (and makes every word after the
// options a positional parameter), and each "o" or "O" takes the next word as
// its value; so do --rcfile, --init-file and zsh's --emulate. "-" or "--"
// ends the options; the first other word is the script.
CodeInput shell_code_input(std::span<const std::string> args);

// python invoked with these arguments. One-letter options come in clusters;
// the first "c", "m", "W" or "X" in a cluster takes the rest of the word, or
// the next word when nothing follows it, as its value: "c" the program text
// and "m" the module, both ending the options, "W" and "X" a setting. Long
// options begin with "--" (--check-hash-based-pycs takes the next word);
// "--" ends the options, and the first other word is the script ("-" is
// standard input).
CodeInput python_code_input(std::span<const std::string> args);

// A shell or an interpreter, by what its rule runs; nothing for other
// programs. A script named /dev/stdin, /dev/fd/0 or /proc/self/fd/0 is
// standard input.
CodeInput code_input(Runs runs, std::span<const std::string> args);

}  // namespace ostrel_core
