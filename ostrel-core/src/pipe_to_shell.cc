// Code that a shell or an interpreter reads from standard input or from a
// file that another command fills: a later stage of a pipeline, a process
// substitution, a here-string or a here-document. A shell running another
// command's output is pipe-to-shell; an interpreter running it runs code that
// cannot be seen; the program text of a here-string or here-document is
// judged as a command text of its own.
#include "code_input.h"
#include "command_parts.h"
#include "heredocs.h"
#include "redirects.h"
#include "walk.h"
#include "walker.h"
#include "wrappers.h"

namespace ostrel_core {
std::optional<Capability> code_runner(const ProgramRule& rule) {
  if (is_shell(rule)) return Capability::PipeToShell;
  if (runs_code(rule.runs)) return Capability::ExecDynamic;
  return std::nullopt;
}

// The stages themselves are walked as commands; this only adds what a later
// stage needs when it runs the code it reads from the pipe: PipeToShell for
// a shell, ExecDynamic for another interpreter.
CapabilitySet Walker::classify_pipeline(TSNode pipeline) {
  CapabilitySet capabilities;
  bool first = true;
  for (TSNode child : children(pipeline)) {
    if (!ts_node_is_named(child)) continue;
    auto stage = find_command_node(child);
    if (!stage) continue;
    auto runner = first ? std::nullopt : runs_stdin_as_code(*stage);
    if (runner) capabilities.insert(*runner);
    first = false;
  }
  return capabilities;
}

// What a shell or interpreter (`runner`, see code_runner) needs for the
// code it runs when that is another command's output, or the text of a
// here-string on its standard input. Within a program text fed to a shell,
// an interpreter reading standard input reads the rest of that text as its
// program.
CapabilitySet Walker::classify_code_input(TSNode command, const CodeInput& input,
                                          Capability runner) {
  CapabilitySet capabilities;
  if (runs_command_output(command, input)) capabilities.insert(runner);
  if (input.script_from_descriptor) capabilities.insert(Capability::ExecDynamic);
  if (!input.reads_stdin) return capabilities;
  if (fed_depth_ > 0 && runner == Capability::ExecDynamic) capabilities.insert(runner);
  if (!may_contain(command, "<")) return capabilities;
  for (TSNode child : children(command)) {
    if (kind(child) != "herestring_redirect") continue;
    capabilities.merge(judge_fed_code(runner, herestring_text(child, text_, context())));
  }
  return capabilities;
}

// What running a text fed to standard input as code needs: a shell's is
// judged as a command text of its own, an interpreter's cannot be seen. A
// text of another command's output is pipe-to-shell for a shell, added
// where that output is found.
CapabilitySet Walker::judge_fed_code(Capability runner, const FedText& fed) {
  if (runner != Capability::PipeToShell) return {Capability::ExecDynamic};
  if (fed.from_command_output) return {};
  if (!fed.code) return {Capability::ExecDynamic};
  return walk_text(*fed.code, fed_depth_ + 1);
}

// "bash <(curl x)", "< <(curl x) bash", "python3 <<< "$(curl x)"": the
// program runs what another command writes, as if it were piped in. A script
// word holding "<(" counts even when it is only a quoted name; the grammar's
// word is gone by now.
bool Walker::runs_command_output(TSNode command, const CodeInput& input) {
  if (input.script.find("<(") != std::string_view::npos) return true;
  if (input.script_from_descriptor) {
    // The descriptor filled by a process substitution, on the command or on
    // the statement it stands in.
    TSNode parent = ts_node_parent(command);
    for (TSNode holder : {command, parent}) {
      if (ts_node_is_null(holder) || !may_contain(holder, "<")) continue;
      for (TSNode child : children(holder)) {
        if (kind(child) != "file_redirect") continue;
        for (TSNode destination : redirect_destinations(child)) {
          if (kind(destination) == "process_substitution") return true;
        }
      }
    }
  }
  if (!input.reads_stdin || !may_contain(command, "<")) return false;
  for (TSNode child : children(command)) {
    if (feeds_stdin_from_command(child, text_)) return true;
  }
  return false;
}

// What the command needs when it runs the code it reads from standard
// input (see code_runner); nothing when it does not read code from there.
// A program whose name cannot be read may be a shell reading it: it is
// taken for one.
std::optional<Capability> Walker::runs_stdin_as_code(TSNode command) {
  CommandParts parts =
      extract_command_parts(command, text_, context(), attached_words(command), &brace_words_left_);
  if (!parts.name) return Capability::PipeToShell;
  UnwrappedCommand unwrapped = unwrap_command(*parts.name, parts.args);
  if (!unwrapped.command) return std::nullopt;
  if (!wrapped_name_is_readable(parts, unwrapped)) return Capability::PipeToShell;
  const ProgramRule& rule = *unwrapped.rule;
  auto runner = code_runner(rule);
  if (!runner || !code_input(rule.runs, unwrapped.args).reads_stdin) return std::nullopt;
  return runner;
}

// What the commands reading the statement's standard input need when they
// run it as code: another command's output, or the text of a here-document
// or of a here-string on its <<DELIM line.
CapabilitySet Walker::classify_statement_stdin(TSNode statement) {
  bool from_command = statement_feeds_stdin_from_command(statement, text_);
  std::vector<FedText> texts = heredoc_fed_texts(statement, text_, context());
  if (!from_command && texts.empty()) return {};
  CapabilitySet runners = stdin_runners(statement);
  CapabilitySet capabilities;
  if (from_command) capabilities.merge(runners);
  for (const FedText& fed : texts) {
    for (Capability runner : runners) capabilities.merge(judge_fed_code(runner, fed));
  }
  return capabilities;
}

// What the programs that read the statement's standard input as code need
// (see code_runner): the redirected command's, or those of every command
// in a redirected compound statement, any of which may read it.
CapabilitySet Walker::stdin_runners(TSNode statement) {
  CapabilitySet runners;
  auto body = redirected_body(statement);
  if (!body) return runners;
  for_each_command(*body, [&](TSNode command) {
    if (auto runner = runs_stdin_as_code(command)) runners.insert(*runner);
  });
  return runners;
}

// "cat <<EOF | sh": the pipe's first stage reads the here-document's
// command's output, so it is a later stage of that pipeline.
CapabilitySet Walker::classify_heredoc_pipe(TSNode pipe) {
  CapabilitySet capabilities = walk_node(pipe);
  if (ts_node_named_child_count(pipe) == 0) return capabilities;
  auto stage = find_command_node(ts_node_named_child(pipe, 0));
  auto runner = stage ? runs_stdin_as_code(*stage) : std::nullopt;
  if (runner) capabilities.insert(*runner);
  return capabilities;
}

// "> >(sh)", "tee >(bash)": what is written to the substitution is the
// program its command reads from standard input.
CapabilitySet Walker::classify_output_substitution(TSNode substitution) {
  CapabilitySet capabilities;
  for (TSNode child : children(substitution)) {
    if (!ts_node_is_named(child)) continue;
    auto stage = find_command_node(child);
    auto runner = stage ? runs_stdin_as_code(*stage) : std::nullopt;
    if (runner) capabilities.insert(*runner);
    break;
  }
  return capabilities;
}

}  // namespace ostrel_core
