// Commands that other commands run with some of their own words: what find
// runs for -exec, -execdir, -ok and -okdir, and what xargs runs. Each is
// handed back as the words of a command of its own, to be judged like one
// (unwrapped, command rules, file rules).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_core/context.h"
#include "programs.h"

namespace ostrel_core {

struct InnerCommand {
  // The name, then its arguments, as values and in pattern form. A "{}" of
  // find stands for each starting point (everything found is at or below
  // one).
  std::vector<std::string> words;
  std::vector<std::string> patterns;
  // Which words hold a name known only when the command runs: a file found,
  // or xargs's replacement for a word it reads. Such a word cannot be read as
  // a command name.
  std::vector<bool> from_input;
  // The folder it runs in, when not the current one (-execdir, -okdir).
  std::optional<std::string> cwd;
  // It runs in a folder that cannot be known.
  bool cwd_unknown = false;
  // xargs gives it further operands read from standard input.
  bool operands_from_stdin = false;
};

struct InnerCommands {
  std::vector<InnerCommand> commands;
  // There were more words than the limit allows; they were not judged.
  bool unjudged = false;
};

// find and xargs.
bool runs_inner_commands(const ProgramRule& rule);

// The commands that the program with this rule runs. `patterns` are its
// arguments in pattern form, one for each; `word_limit` bounds how many words
// are handed back in all.
InnerCommands inner_commands(const ProgramRule& rule, std::span<const std::string> args,
                             std::span<const std::string> patterns, const Context& context,
                             size_t word_limit);

// How xargs reads its arguments: its options (as getopt reads them, up to the
// first operand), then the command it runs.
struct XargsLine {
  std::optional<size_t> command;  // the index of the command; none runs echo
  // -I R, -i[R], --replace[=R]: the text in the command's words that each
  // word read stands for.
  std::optional<std::string_view> replace;
};

XargsLine read_xargs_line(std::span<const std::string> args, const OptionSyntax& syntax);

}  // namespace ostrel_core
