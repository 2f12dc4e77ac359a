// Where a shell or an interpreter takes the program it runs from: text given
// on its command line (sh -c TEXT, perl -e CODE, ...), a script file, or
// standard input. Shells read their one-letter options in clusters the way
// bash does (-ec, -es, -euo pipefail), and the same reading decides both
// whether the program is command-line text and whether it comes from
// standard input.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ostrel_core {

// Views into the argument words: valid while they live.
struct CodeInput {
  // The program is text on the command line: no script, no standard input.
  bool inline_code = false;
  // The program is read from standard input.
  bool reads_stdin = false;
  // The script file named, if any.
  std::string_view script;
};

// sh, bash, zsh, ksh and dash (by base name).
bool is_shell(std::string_view base);

// python, python3, perl, ruby, node and php (by base name).
bool is_interpreter(std::string_view base);

// A shell invoked with these arguments. Long options (bash's, with one dash
// or two) come first; then clusters of one-letter options after "-" or "+",
// where "c" makes the first word after the options the program text, "s"
// reads the program from standard input (and makes every word after the
// options a positional parameter), and each "o" or "O" takes the next word as
// its value. "-" or "--" ends the options; the first other word is the script.
CodeInput shell_code_input(std::span<const std::string> args);

// A shell or an interpreter, by base name; nothing for other programs.
CodeInput code_input(std::string_view base, std::span<const std::string> args);

}  // namespace ostrel_core
