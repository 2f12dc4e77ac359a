// The command xargs runs: its words from the command on, with further
// operands read from standard input.
#include "inner_commands.h"

#include "option_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const std::string>;

// The words from the command on; those that hold the replacement text stand
// for words read from standard input.
InnerCommands xargs_command(Words args, Words patterns, size_t word_limit) {
  XargsLine line = read_xargs_line(args);
  InnerCommands result;
  if (!line.command) return result;
  if (args.size() - *line.command > word_limit) {
    result.unjudged = true;
    return result;
  }
  InnerCommand command;
  command.words.assign(args.begin() + *line.command, args.end());
  command.patterns.assign(patterns.begin() + *line.command, patterns.end());
  for (const std::string& word : command.words) {
    command.from_input.push_back(line.replace && word.find(*line.replace) != std::string::npos);
  }
  command.operands_from_stdin = true;
  result.commands.push_back(std::move(command));
  return result;
}

}  // namespace

bool runs_inner_commands(std::string_view base) {
  return base == "xargs";
}

InnerCommands inner_commands(std::string_view base, std::span<const std::string> args,
                             std::span<const std::string> patterns, const Context&,
                             size_t word_limit) {
  if (patterns.size() != args.size()) return {};
  if (base == "xargs") return xargs_command(args, patterns, word_limit);
  return {};
}

XargsLine read_xargs_line(std::span<const std::string> args) {
  static constexpr std::string_view kValues[] = {"arg-file",  "delimiter", "max-args",
                                                 "max-procs", "max-chars", "process-slot-var"};
  static constexpr std::string_view kFlags[] = {"null",
                                                "eof",
                                                "replace",
                                                "max-lines",
                                                "open-tty",
                                                "interactive",
                                                "no-run-if-empty",
                                                "show-limits",
                                                "verbose",
                                                "exit",
                                                "help",
                                                "version"};
  std::vector<std::string_view> views(args.begin(), args.end());
  OptionSyntax syntax{"EILPadns", "eil", kValues, kFlags, false};
  ReadWords read = read_options(views, syntax);
  XargsLine line;
  if (!read.operands.empty()) line.command = read.operands.front();
  for (const Option& option : read.options) {
    if (option.is('I')) line.replace = option.value;
    if (option.is('i') || option.is("replace")) line.replace = option.value.value_or("{}");
  }
  return line;
}

}  // namespace ostrel_core
