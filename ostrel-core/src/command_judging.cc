// Judging one simple command by its words: its name and arguments are read,
// wrappers are looked through, and the command rules, the file rules, the
// code it runs and the commands it runs (find -exec, xargs) are applied to
// what really runs. A command whose name cannot be read may be anything.
#include "code_input.h"
#include "command_parts.h"
#include "commands.h"
#include "file_args.h"
#include "inner_commands.h"
#include "redirects.h"
#include "shell_words.h"
#include "walk.h"
#include "walker.h"
#include "wrappers.h"

namespace ostrel_core {
namespace {

// Whether a word of a command that find or xargs runs, in pattern form, is a
// name read exactly: no substitution, unknown variable or glob.
bool names_command(std::string_view pattern) {
  return !has_unquoted(pattern, "$`*?[");
}

}  // namespace

CapabilitySet Walker::classify_command_node(TSNode command) {
  CapabilitySet capabilities;
  walk_substitutions(command, capabilities);
  CommandParts parts = extract_command_parts(command, text_, context_, attached_words(command));
  if (!parts.name) {
    capabilities.merge(classify_unknown_program(command));
    return capabilities;
  }
  // Words that cannot all be judged may hide any option or command.
  if (parts.unjudged_words) capabilities.insert(Capability::ExecDynamic);
  UnwrappedCommand unwrapped = unwrap_command(*parts.name, parts.args);
  add_wrapper_capabilities(unwrapped, capabilities);
  if (unwrapped.command && !wrapped_name_is_readable(parts, unwrapped)) {
    capabilities.merge(classify_unknown_program(command));
  } else if (unwrapped.command) {
    capabilities.merge(classify_unwrapped(command, parts, unwrapped));
  }
  if (!may_contain(command, "<>")) return capabilities;
  for (TSNode child : children(command)) {
    if (kind(child) == "file_redirect") {
      capabilities.merge(classify_redirect(child, text_, context_));
    }
  }
  return capabilities;
}

// Privilege wrappers raise privileges; a wrapper running a command text
// runs code that cannot be seen.
void Walker::add_wrapper_capabilities(const UnwrappedCommand& unwrapped,
                                      CapabilitySet& capabilities) {
  for (std::string_view wrapper : unwrapped.wrappers) {
    if (raises_privilege(wrapper)) capabilities.insert(Capability::PrivilegeEscalation);
  }
  if (unwrapped.runs_text) capabilities.insert(Capability::ExecDynamic);
}

// The command rules, the file-argument rules, the commands it runs and the
// code it runs for the command the wrappers run (or the command itself).
CapabilitySet Walker::classify_unwrapped(TSNode command, const CommandParts& parts,
                                         const UnwrappedCommand& unwrapped) {
  const ProgramRule& rule = program_rule(*unwrapped.command);
  std::vector<std::string> patterns;
  if (rule.files != FileRule::kNoFiles || runs_inner_commands(rule)) {
    std::span<const ArgumentSource> sources(parts.arg_sources);  // args end parts.args
    patterns = argument_patterns(sources.last(unwrapped.args.size()), text_, context_);
  }
  CapabilitySet capabilities = judge_command(rule, unwrapped.args, patterns, context_, false);
  auto runner = code_runner(rule);
  if (runner) {
    capabilities.merge(
        classify_code_input(command, code_input(rule.runs, unwrapped.args), *runner));
  }
  return capabilities;
}

// What a command known by its words needs: the command rules, the
// file-argument rules and what the commands it runs need. `patterns` are
// the arguments in pattern form, given when the command has a file rule or
// runs commands. When `operands_from_stdin` (xargs), a deleting command
// deletes names nobody can judge.
CapabilitySet Walker::judge_command(const ProgramRule& rule, std::span<const std::string> args,
                                    std::span<const std::string> patterns, const Context& context,
                                    bool operands_from_stdin) {
  CapabilitySet capabilities = classify_command(rule, args);
  capabilities.merge(classify_file_args(rule, patterns, context));
  if (operands_from_stdin && rule.files == FileRule::kDelete) {
    capabilities.insert(Capability::DeleteInsideRepo);
    capabilities.insert(Capability::DeleteOutsideRepo);
  }
  if (runs_inner_commands(rule)) {
    capabilities.merge(judge_inner_commands(rule, args, patterns, context));
  }
  return capabilities;
}

// The commands that find or xargs run, each judged as a command.
CapabilitySet Walker::judge_inner_commands(const ProgramRule& rule,
                                           std::span<const std::string> args,
                                           std::span<const std::string> patterns,
                                           const Context& context) {
  if (inner_depth_ >= kMaxInnerDepth) return {Capability::ExecDynamic};
  InnerCommands inner = inner_commands(rule, args, patterns, context, inner_words_left_);
  CapabilitySet capabilities;
  if (inner.unjudged) capabilities.insert(Capability::ExecDynamic);
  for (const InnerCommand& command : inner.commands) inner_words_left_ -= command.words.size();
  ++inner_depth_;
  for (const InnerCommand& command : inner.commands) {
    capabilities.merge(judge_inner_command(command, context));
  }
  --inner_depth_;
  return capabilities;
}

// One command that find or xargs runs: looked through its wrappers and
// judged as a command, in the folder it runs in. A command whose name is a
// file found, a word read, or a word that cannot be read may be anything.
CapabilitySet Walker::judge_inner_command(const InnerCommand& inner, const Context& context) {
  CapabilitySet capabilities;
  if (inner.words.empty()) return capabilities;
  if (inner.cwd_unknown) capabilities.insert(Capability::ExecDynamic);
  std::optional<Context> moved;
  if (inner.cwd) {
    moved = context;
    moved->cwd = *inner.cwd;
  }
  std::span<const std::string> words(inner.words);
  UnwrappedCommand unwrapped = unwrap_command(words[0], words.subspan(1));
  add_wrapper_capabilities(unwrapped, capabilities);
  if (!unwrapped.command) return capabilities;
  size_t at = words.size() - unwrapped.args.size() - 1;  // the args end the words
  if (inner.from_input[at] || !names_command(inner.patterns[at])) {
    capabilities.insert(Capability::ExecDynamic);
    return capabilities;
  }
  std::span<const std::string> patterns(inner.patterns);
  capabilities.merge(judge_command(program_rule(*unwrapped.command), unwrapped.args,
                                   patterns.last(unwrapped.args.size()), moved ? *moved : context,
                                   inner.operands_from_stdin));
  return capabilities;
}

// Whether the command the wrappers run has a name read exactly from the
// text, as a plain command's name must be: env $(echo rm), sudo $X and
// timeout 5 $SHELL run a program nobody can name.
bool Walker::wrapped_name_is_readable(const CommandParts& parts,
                                      const UnwrappedCommand& unwrapped) {
  if (unwrapped.wrappers.empty()) return true;  // the command's own name, read already
  size_t index = parts.args.size() - unwrapped.args.size() - 1;  // args end parts.args
  return reads_as_command_name(parts.arg_sources[index], text_, context_);
}

// A program whose name cannot be read may be anything, a shell among them:
// it is exec-dynamic, and what it reads from standard input as code (the
// text of a here-string, another command's output) is judged as for a
// shell.
CapabilitySet Walker::classify_unknown_program(TSNode command) {
  CodeInput from_stdin;
  from_stdin.reads_stdin = true;
  CapabilitySet capabilities = classify_code_input(command, from_stdin, Capability::PipeToShell);
  capabilities.insert(Capability::ExecDynamic);
  return capabilities;
}

}  // namespace ostrel_core
