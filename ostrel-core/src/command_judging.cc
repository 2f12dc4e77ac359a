// Judging one simple command by its words: its name and arguments are read,
// wrappers are looked through, and the command rules, the file rules, the
// code it runs and the commands it runs (find -exec, xargs) are applied to
// what really runs. A command whose name cannot be read may be anything.
#include <algorithm>

#include "code_input.h"
#include "command_parts.h"
#include "commands.h"
#include "credential_args.h"
#include "file_args.h"
#include "inner_commands.h"
#include "paths.h"
#include "redirects.h"
#include "shell_words.h"
#include "walk.h"
#include "walker.h"
#include "wrappers.h"

namespace ostrel_core {
namespace {

// alias cd=..., pushd=..., popd=...
bool replaces_cd(std::span<const std::string> args) {
  return std::any_of(args.begin(), args.end(), [](std::string_view word) {
    return word.starts_with("cd=") || word.starts_with("pushd=") || word.starts_with("popd=");
  });
}

// Whether a word of a command that find or xargs runs, in pattern form, is a
// name read exactly: no substitution, unknown variable or glob.
bool names_command(std::string_view pattern) {
  return !has_unquoted(pattern, "$`*?[");
}

// The folder env -C moves the command to (each relative to the one before);
// an empty cwd when it cannot be known.
Context moved_by_wrappers(const Context& context, std::span<const std::string_view> folders) {
  Context moved = context;
  for (std::string_view folder : folders) {
    bool readable = folder.find_first_of("$`") == std::string_view::npos;
    auto path = readable ? normalize_path(quote_pattern(folder), moved) : std::nullopt;
    moved.cwd = path.value_or(std::string());
  }
  return moved;
}

}  // namespace

CapabilitySet Walker::classify_command_node(TSNode command) {
  return in_each_place([&] { return judge_command_node(command); });
}

CapabilitySet Walker::judge_command_node(TSNode command) {
  CapabilitySet capabilities;
  walk_substitutions(command, capabilities);
  CommandParts parts =
      extract_command_parts(command, text_, context(), attached_words(command), &brace_words_left_);
  if (!parts.name) {
    judge_prefix_assignments(command, capabilities);
    capabilities.merge(classify_unknown_program(command));
    return capabilities;
  }
  for (TSNode assignment : parts.assignments) judge_assignment_node(assignment, capabilities);
  // Words that cannot all be judged may hide any option or command.
  if (parts.unjudged_words) capabilities.insert(Capability::ExecDynamic);
  UnwrappedCommand unwrapped = unwrap_command(*parts.name, parts.args);
  add_wrapper_capabilities(unwrapped, capabilities);
  if (unwrapped.command && !wrapped_name_is_readable(parts, unwrapped)) {
    capabilities.merge(classify_unknown_program(command));
  } else if (unwrapped.command) {
    capabilities.merge(classify_unwrapped(command, parts, unwrapped));
  }
  for (TSNode redirect : parts.file_redirects) {
    capabilities.merge(classify_redirect(redirect, text_, context()));
  }
  return capabilities;
}

// NAME=VALUE before the command: its environment.
void Walker::judge_prefix_assignments(TSNode command, CapabilitySet& capabilities) {
  auto first = first_child(command);
  if (!first || kind(*first) == "command_name") return;  // the usual case: none
  for (TSNode child : children(command)) {
    std::string_view k = kind(child);
    if (k == "command_name") return;
    if (k == "variable_assignment") judge_assignment_node(child, capabilities);
  }
}

// What an assignment's value makes programs run (a pager, an editor, code
// loaded from elsewhere), and a function or alias that replaces cd.
void Walker::judge_assignment_node(TSNode assignment, CapabilitySet& capabilities) {
  std::string_view name;
  std::optional<TSNode> value;
  for (TSNode child : children(assignment)) {
    if (!ts_node_is_named(child)) continue;
    if (kind(child) == "variable_name" && name.empty()) {
      name = node_text(child, text_);
    } else {
      value = child;
    }
  }
  if (name.empty() || !value) return;
  std::string text = read_argument(*value, text_, context()).value_or("");
  CommandTexts texts;
  classify_assignment(name, text, &texts, capabilities);
  capabilities.merge(judge_texts(texts, context()));
}

void Walker::judge_environment(std::span<const std::string_view> assignments,
                               CapabilitySet& capabilities) {
  CommandTexts texts;
  for (std::string_view assignment : assignments) {
    size_t eq = assignment.find('=');
    classify_assignment(assignment.substr(0, eq), assignment.substr(eq + 1), &texts, capabilities);
  }
  capabilities.merge(judge_texts(texts, context()));
}

// Command texts that a program runs, each judged as a command text of its
// own. One the program feeds its output (a pager, a command an awk program
// prints to) is judged as a later stage of a pipeline.
CapabilitySet Walker::judge_texts(const CommandTexts& texts, const Context& context) {
  CapabilitySet capabilities;
  for (const CommandText& text : texts) {
    if (text.text.find_first_not_of(" \t\n") == std::string::npos) continue;
    if (!text.reads_output) {
      capabilities.merge(walk_text_in(text.text, fed_depth_ + 1, context));
      continue;
    }
    std::string as_stage = std::string(": | {\n").append(text.text).append("\n}");
    capabilities.merge(walk_text_in(as_stage, fed_depth_ + 1, context));
  }
  return capabilities;
}

// Privilege wrappers raise privileges; a wrapper running a command text
// runs code that cannot be seen; the environment wrappers give the command
// is judged like assignments before it; env -S is judged as the command line
// it makes.
void Walker::add_wrapper_capabilities(const UnwrappedCommand& unwrapped,
                                      CapabilitySet& capabilities) {
  for (std::string_view wrapper : unwrapped.wrappers) {
    if (raises_privilege(wrapper)) capabilities.insert(Capability::PrivilegeEscalation);
  }
  if (unwrapped.runs_text) capabilities.insert(Capability::ExecDynamic);
  judge_environment(unwrapped.assignments, capabilities);
  if (!unwrapped.splits_text) return;
  if (!unwrapped.split_line) {
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  capabilities.merge(walk_text(*unwrapped.split_line, fed_depth_ + 1));
}

// The command rules, the file-argument rules, the commands it runs and the
// code it runs for the command the wrappers run (or the command itself).
CapabilitySet Walker::classify_unwrapped(TSNode command, const CommandParts& parts,
                                         const UnwrappedCommand& unwrapped) {
  const ProgramRule& rule = *unwrapped.rule;
  std::span<const ArgumentSource> sources(parts.arg_sources);  // args end parts.args
  sources = sources.last(unwrapped.args.size());
  std::vector<std::string> patterns;
  bool needs_patterns = (rule.files != FileRule::kNoFiles && rule.files != FileRule::kNamesOnly) ||
                        runs_inner_commands(rule) || rule.command == CommandRule::kChangeDirectory;
  if (needs_patterns) patterns = argument_patterns(sources, text_, context());
  std::optional<Context> moved;
  if (!unwrapped.folders.empty()) moved = moved_by_wrappers(context(), unwrapped.folders);
  const Context& judged_in = moved ? *moved : context();
  CapabilitySet capabilities = judge_command(rule, unwrapped.args, patterns, judged_in, false);
  if (rule.files != FileRule::kNamesOnly && needs_patterns) {
    capabilities.merge(judge_credential_patterns(unwrapped.args, patterns, judged_in));
  } else if (rule.files != FileRule::kNamesOnly) {
    const Context* before = context_;
    context_ = &judged_in;
    judge_credential_words(unwrapped.args, sources, capabilities);
    context_ = before;
  }
  auto runner = code_runner(rule);
  if (runner) {
    capabilities.merge(
        classify_code_input(command, code_input(rule.runs, unwrapped.args), *runner));
  }
  if (rule.command == CommandRule::kChangeDirectory && !moved) {
    change_directory(rule, unwrapped.args, patterns);
  }
  if (rule.command == CommandRule::kAlias && replaces_cd(unwrapped.args)) {
    cd_replaced_ = true;
    forget_places();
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
  CommandTexts texts;
  CapabilitySet capabilities = classify_command(rule, args, &texts);
  capabilities.merge(classify_file_args(rule, patterns, context, &texts));
  if (operands_from_stdin && rule.files == FileRule::kDelete) {
    capabilities.insert(Capability::DeleteInsideRepo);
    capabilities.insert(Capability::DeleteOutsideRepo);
  }
  if (runs_inner_commands(rule)) {
    capabilities.merge(judge_inner_commands(rule, args, patterns, context));
  }
  capabilities.merge(judge_texts(texts, context));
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
  const ProgramRule& rule = *unwrapped.rule;
  const Context& judged_in = moved ? *moved : context;
  capabilities.merge(judge_command(rule, unwrapped.args, patterns.last(unwrapped.args.size()),
                                   judged_in, inner.operands_from_stdin));
  if (rule.files != FileRule::kNamesOnly) {
    capabilities.merge(
        judge_credential_patterns(unwrapped.args, patterns.last(unwrapped.args.size()), judged_in));
  }
  return capabilities;
}

// Credential locations among the command's arguments; an argument's pattern
// is read only when its value may name one.
void Walker::judge_credential_words(std::span<const std::string> args,
                                    std::span<const ArgumentSource> sources,
                                    CapabilitySet& capabilities) {
  for (size_t i = 0; i < args.size() && i < sources.size(); ++i) {
    if (!may_name_credential(args[i])) continue;
    std::vector<std::string> pattern = argument_patterns(sources.subspan(i, 1), text_, context());
    judge_credential_pattern(pattern.front(), context(), capabilities);
  }
}

// Whether the command the wrappers run has a name read exactly from the
// text, as a plain command's name must be: env $(echo rm), sudo $X and
// timeout 5 $SHELL run a program nobody can name.
bool Walker::wrapped_name_is_readable(const CommandParts& parts,
                                      const UnwrappedCommand& unwrapped) {
  if (unwrapped.wrappers.empty()) return true;  // the command's own name, read already
  size_t index = parts.args.size() - unwrapped.args.size() - 1;  // args end parts.args
  return reads_as_command_name(parts.arg_sources[index], text_, context());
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
