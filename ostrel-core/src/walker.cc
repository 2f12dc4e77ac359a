// The syntax-tree walk. Substitutions ($(...), `...`, <(...), >(...)) run
// wherever they stand, so every one of them is walked: in command names,
// arguments, assignments, redirect targets and unquoted here-document bodies.
// Some words the grammar hangs on a redirect are really arguments of the
// command (words after a redirect's target, words on a here-document's
// <<DELIM line); they are handed to that command before it is judged. The
// program text a shell reads from a here-string or a here-document is parsed
// and judged like a command text of its own. The commands that find and xargs
// run are judged like commands of their own.
#include "walker.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "code_input.h"
#include "command_parts.h"
#include "commands.h"
#include "file_args.h"
#include "inner_commands.h"
#include "paths.h"
#include "shell_words.h"
#include "syntax.h"
#include "wrappers.h"

namespace ostrel_core {
namespace {

// Deeper nesting than this is not looked into; it becomes ExecDynamic. Keeps
// the recursion far from the end of the stack whatever the text holds.
constexpr int kMaxDepth = 400;

// A program text that a shell reads from a here-string or a here-document is
// judged as a command text of its own; texts nested deeper than this in one
// another are not, and become ExecDynamic.
constexpr int kMaxFedTextDepth = 8;

// Commands that find or xargs run, run in turn by commands that find or xargs
// run, are not looked into deeper than this; they are exec-dynamic.
constexpr int kMaxInnerDepth = 16;

// How many words of commands that find or xargs run are judged for one
// command text; the rest are exec-dynamic.
constexpr size_t kMaxInnerWords = 4096;

bool is_substitution(std::string_view k) {
  return k == "command_substitution" || k == "process_substitution";
}

// What a program that runs code it reads needs when that code is another
// command's output: a shell pipes it to a shell, an interpreter runs code
// that cannot be seen. Nothing for other programs.
std::optional<Capability> code_runner(std::string_view base) {
  if (is_shell(base)) return Capability::PipeToShell;
  if (is_interpreter(base)) return Capability::ExecDynamic;
  return std::nullopt;
}

bool deletes_operands(std::string_view base) {
  return base == "rm" || base == "rmdir" || base == "unlink";
}

// Whether a word of a command that find or xargs runs, in pattern form, is a
// name read exactly: no substitution, unknown variable or glob.
bool names_command(std::string_view pattern) {
  return !has_unquoted(pattern, "$`*?[");
}

// The named children of a file or here-string redirect that follow its
// operator: the first is the target, further ones belong to the command.
std::vector<TSNode> redirect_destinations(TSNode redirect) {
  std::vector<TSNode> destinations;
  bool after_operator = false;
  for (TSNode child : children(redirect)) {
    if (!ts_node_is_named(child)) {
      after_operator = true;
    } else if (after_operator) {
      destinations.push_back(child);
    }
  }
  return destinations;
}

// The redirect's operator, split into the descriptor number written before it
// (empty when there is none) and the operator itself.
struct RedirectOperator {
  std::string_view descriptor;
  std::string_view op;
};

RedirectOperator redirect_operator(TSNode redirect, TSNode target, std::string_view text) {
  uint32_t start = ts_node_start_byte(redirect);
  std::string_view written = text.substr(start, ts_node_start_byte(target) - start);
  size_t digits = written.find_first_not_of("0123456789");
  if (digits == std::string_view::npos) digits = written.size();
  std::string_view op = written.substr(digits);
  while (!op.empty() && (op.back() == ' ' || op.back() == '\t')) op.remove_suffix(1);
  return {written.substr(0, digits), op};
}

// ">&2", "2>&1", "<&0", ">& -": a copy of a descriptor, or its closing, which
// reads and writes no file. With any other word ">&" writes that file.
bool duplicates_descriptor(const RedirectOperator& op, std::string_view target) {
  if (op.op != ">&" && op.op != "<&") return false;
  if (target == "-") return true;
  return !target.empty() && target.find_first_not_of("0123456789") == std::string_view::npos;
}

// The path one word of a redirect target names; nothing when it cannot be
// known from the text (an unknown variable, a substitution). A leading "~"
// stands for the home directory whatever follows it.
std::optional<std::string> redirect_target_path(std::string_view word, const Context& context) {
  if (word.starts_with("~") && word != "~" && !word.starts_with("~/")) {
    return normalize_path(quote_pattern(context.home) + std::string(word.substr(1)), context);
  }
  return normalize_path(word, context);
}

// What writing or reading one word of a redirect target needs.
void judge_redirect_target(std::optional<std::string_view> word, bool writes, bool reads,
                           const Context& context, CapabilitySet& capabilities) {
  auto path = word ? redirect_target_path(*word, context) : std::nullopt;
  if (!path) {
    if (writes) capabilities.insert(Capability::WriteOutsideRepo);
    if (writes || reads) capabilities.insert(Capability::ExecDynamic);
    return;
  }
  if (is_dev_null(*path)) return;
  if (writes) capabilities.insert(write_capability(*path, context));
  if (writes || reads) add_secret(*path, context, capabilities);
}

// Whether a command substitution stands anywhere in the word.
bool holds_command_substitution(TSNode word, int depth = 0) {
  if (kind(word) == "command_substitution") return true;
  if (depth > kMaxDepth) return false;
  for (TSNode child : children(word)) {
    if (holds_command_substitution(child, depth + 1)) return true;
  }
  return false;
}

// "< <(...)" and "<<< "$(...)"": standard input filled with what another
// command writes.
bool feeds_stdin_from_command(TSNode redirect, std::string_view text) {
  std::string_view k = kind(redirect);
  if (k != "file_redirect" && k != "herestring_redirect") return false;
  std::vector<TSNode> destinations = redirect_destinations(redirect);
  if (destinations.empty()) return false;
  TSNode source = destinations.front();
  RedirectOperator op = redirect_operator(redirect, source, text);
  if (!op.descriptor.empty() && op.descriptor != "0") return false;
  if (op.op == "<") return kind(source) == "process_substitution";
  return op.op == "<<<" && holds_command_substitution(source);
}

// A quoted or escaped delimiter (<<'EOF', <<"EOF", <<E\OF) keeps the body
// from being expanded.
bool delimiter_is_quoted(std::string_view delimiter) {
  return delimiter.find_first_of("'\"\\") != std::string_view::npos;
}

// What one child of a here-document node stands for. The grammar puts what
// follows <<DELIM on its line inside the node: redirects, a pipe, a statement
// after && or ||, or argument words of the command.
enum class HeredocPart { kDelimiter, kRedirect, kPipe, kListedStatement, kArgument, kBody, kOther };

template <typename Visit>
void for_each_heredoc_part(TSNode heredoc, Visit&& visit) {
  bool after_list_operator = false;
  for (TSNode child : children(heredoc)) {
    std::string_view k = kind(child);
    if (!ts_node_is_named(child)) {
      after_list_operator = k == "&&" || k == "||";
      continue;
    }
    HeredocPart part = HeredocPart::kArgument;
    if (after_list_operator) {
      part = HeredocPart::kListedStatement;
    } else if (k == "heredoc_start") {
      part = HeredocPart::kDelimiter;
    } else if (k == "file_redirect" || k == "herestring_redirect") {
      part = HeredocPart::kRedirect;
    } else if (k == "pipeline") {
      part = HeredocPart::kPipe;
    } else if (k == "heredoc_body") {
      part = HeredocPart::kBody;
    } else if (k == "heredoc_end" || k == "file_descriptor" || is_error_node(child)) {
      part = HeredocPart::kOther;
    }
    after_list_operator = false;
    visit(part, child);
  }
}

// The words bash gives to the command although the grammar hangs them on a
// redirect: destinations after the first, and a here-document's arguments.
void collect_attached_words(TSNode redirect, std::vector<TSNode>& words) {
  std::string_view k = kind(redirect);
  if (k == "file_redirect") {
    std::vector<TSNode> destinations = redirect_destinations(redirect);
    if (destinations.size() > 1)
      words.insert(words.end(), destinations.begin() + 1, destinations.end());
  } else if (k == "heredoc_redirect") {
    for_each_heredoc_part(redirect, [&](HeredocPart part, TSNode child) {
      if (part == HeredocPart::kArgument) words.push_back(child);
      if (part == HeredocPart::kRedirect) collect_attached_words(child, words);
    });
  }
}

// What a statement's redirects apply to: its body, or the last stage of a body
// pipeline.
std::optional<TSNode> redirected_body(TSNode statement) {
  TSNode body = ts_node_child_by_field_name(statement, "body", 4);
  if (ts_node_is_null(body)) return std::nullopt;
  if (kind(body) == "pipeline") {
    uint32_t count = ts_node_named_child_count(body);
    if (count == 0) return std::nullopt;
    body = ts_node_named_child(body, count - 1);
  }
  return body;
}

// The command that receives a redirect's attached words: the redirected body
// when it is a command.
std::optional<TSNode> attached_words_target(TSNode statement) {
  auto body = redirected_body(statement);
  if (!body || kind(*body) != "command") return std::nullopt;
  return body;
}

// The commands of the backtick substitutions in unquoted here-document text,
// with the backslashes that escape "`", "\\" and "$" inside them removed.
// False when a backtick is left open.
bool find_backtick_commands(std::string_view body, std::vector<std::string>& commands) {
  size_t pos = 0;
  while (pos < body.size()) {
    if (body[pos] == '\\') {
      pos += 2;
      continue;
    }
    if (body[pos++] != '`') continue;
    std::string command;
    while (pos < body.size() && body[pos] != '`') {
      char c = body[pos++];
      if (c == '\\' && pos < body.size() &&
          std::string_view("`\\$").find(body[pos]) != std::string_view::npos) {
        c = body[pos++];
      }
      command += c;
    }
    if (pos >= body.size()) return false;
    ++pos;
    commands.push_back(std::move(command));
  }
  return true;
}

// "bash <<EOF" with $(...) or `...` in a body that is expanded: standard
// input filled with text that holds another command's output.
bool heredoc_feeds_command_output(TSNode heredoc, std::string_view text) {
  bool to_stdin = true;
  bool quoted = false;
  std::optional<TSNode> body;
  for (TSNode child : children(heredoc)) {
    std::string_view k = kind(child);
    if (k == "file_descriptor") to_stdin = node_text(child, text) == "0";
    if (k == "heredoc_start") quoted = delimiter_is_quoted(node_text(child, text));
    if (k == "heredoc_body") body = child;
  }
  if (!to_stdin || quoted || !body) return false;
  if (holds_command_substitution(*body)) return true;
  std::vector<std::string> backticks;  // bash expands no body with a backtick left open
  return find_backtick_commands(node_text(*body, text), backticks) && !backticks.empty();
}

// The program text a here-string or a here-document feeds to standard input:
// absent when it cannot be known from the command text, and then
// `from_command_output` tells whether that is because it holds another
// command's output.
struct FedText {
  std::optional<std::string> code;
  bool from_command_output = false;
};

FedText herestring_text(TSNode redirect, std::string_view text, const Context& context) {
  std::vector<TSNode> destinations = redirect_destinations(redirect);
  if (destinations.empty()) return {};
  TSNode word = destinations.front();
  return {read_herestring_text(word, text, context), holds_command_substitution(word)};
}

// <<- strips the tabs that begin each line; in an expanded body a line joined
// to the one before by a backslash-newline keeps them.
std::string strip_leading_tabs(std::string_view body, bool joins_lines) {
  std::string out;
  out.reserve(body.size());
  bool line_start = true;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (line_start && c == '\t') continue;
    line_start = c == '\n';
    out += c;
    if (joins_lines && c == '\\' && i + 1 < body.size()) out += body[++i];
  }
  return out;
}

// The body as the command reads it: as written when the delimiter is quoted,
// else expanded.
FedText heredoc_text(TSNode heredoc, std::string_view text, const Context& context) {
  bool quoted = false;
  bool strips_tabs = false;
  std::string_view body;
  for (TSNode child : children(heredoc)) {
    std::string_view k = kind(child);
    if (k == "<<-") strips_tabs = true;
    if (k == "heredoc_start") quoted = delimiter_is_quoted(node_text(child, text));
    if (k == "heredoc_body") body = node_text(child, text);
  }
  std::string lines = strips_tabs ? strip_leading_tabs(body, !quoted) : std::string(body);
  if (quoted) return {std::move(lines), false};
  return {expand_heredoc_body(lines, context), heredoc_feeds_command_output(heredoc, text)};
}

bool heredoc_on_stdin(TSNode heredoc, std::string_view text) {
  for (TSNode child : children(heredoc)) {
    if (kind(child) == "file_descriptor") return node_text(child, text) == "0";
  }
  return true;
}

// The texts that the statement's here-documents, and here-strings written on
// their <<DELIM line, feed to standard input.
std::vector<FedText> heredoc_fed_texts(TSNode statement, std::string_view text,
                                       const Context& context) {
  std::vector<FedText> texts;
  for (TSNode child : children(statement)) {
    if (kind(child) != "heredoc_redirect") continue;
    if (heredoc_on_stdin(child, text)) texts.push_back(heredoc_text(child, text, context));
    for_each_heredoc_part(child, [&](HeredocPart part, TSNode redirect) {
      if (part == HeredocPart::kRedirect && kind(redirect) == "herestring_redirect") {
        texts.push_back(herestring_text(redirect, text, context));
      }
    });
  }
  return texts;
}

// Whether one of the statement's redirects, its here-document, or a redirect
// on the here-document's <<DELIM line fills standard input with another
// command's output.
bool statement_feeds_stdin_from_command(TSNode statement, std::string_view text) {
  std::string_view written = node_text(statement, text);
  if (written.find("<(") == std::string_view::npos &&
      written.find("<<") == std::string_view::npos) {
    return false;
  }
  bool found = false;
  for (TSNode child : children(statement)) {
    found = found || feeds_stdin_from_command(child, text);
    if (kind(child) != "heredoc_redirect") continue;
    found = found || heredoc_feeds_command_output(child, text);
    for_each_heredoc_part(child, [&](HeredocPart part, TSNode redirect) {
      found = found || (part == HeredocPart::kRedirect && feeds_stdin_from_command(redirect, text));
    });
  }
  return found;
}

std::optional<TSNode> find_command_node_within(TSNode node, int depth) {
  if (kind(node) == "command") return node;
  if (depth > kMaxDepth) return std::nullopt;
  for (TSNode child : children(node)) {
    if (auto found = find_command_node_within(child, depth + 1)) return found;
  }
  return std::nullopt;
}

// Visits the node if it is a command, else every command below it (not the
// commands inside those).
template <typename Visit>
void for_each_command(TSNode node, Visit&& visit, int depth = 0) {
  if (kind(node) == "command") {
    visit(node);
    return;
  }
  if (depth > kMaxDepth) return;
  for (TSNode child : children(node)) for_each_command(child, visit, depth + 1);
}

class Walker {
 public:
  Walker(std::string_view text, const Context& context, TSParser* parser, int depth = 0,
         int fed_depth = 0)
      : text_(text), context_(context), parser_(parser), depth_(depth), fed_depth_(fed_depth) {}

  CapabilitySet walk_node(TSNode node) {
    Descent descent(depth_);
    if (depth_ > kMaxDepth || is_error_node(node)) return {Capability::ExecDynamic};
    std::string_view k = kind(node);
    if (k == "command") return classify_command_node(node);
    if (k == "redirected_statement") return walk_redirected_statement(node);
    CapabilitySet capabilities;
    if (k == "variable_assignment") {
      walk_substitutions(node, capabilities);
      return capabilities;
    }
    for (TSNode child : children(node)) capabilities.merge(walk_node(child));
    if (k == "pipeline") capabilities.merge(classify_pipeline(node));
    return capabilities;
  }

 private:
  // Counts the nesting of the walk for the depth limit.
  class Descent {
   public:
    explicit Descent(int& depth) : depth_(depth) { ++depth_; }
    ~Descent() { --depth_; }

   private:
    int& depth_;
  };

  CapabilitySet classify_command_node(TSNode command) {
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
  static void add_wrapper_capabilities(const UnwrappedCommand& unwrapped,
                                       CapabilitySet& capabilities) {
    for (std::string_view wrapper : unwrapped.wrappers) {
      if (raises_privilege(wrapper)) capabilities.insert(Capability::PrivilegeEscalation);
    }
    if (unwrapped.runs_text) capabilities.insert(Capability::ExecDynamic);
  }

  // The command rules, the file-argument rules, the commands it runs and the
  // code it runs for the command the wrappers run (or the command itself).
  CapabilitySet classify_unwrapped(TSNode command, const CommandParts& parts,
                                   const UnwrappedCommand& unwrapped) {
    std::string_view base = base_name(*unwrapped.command);
    std::vector<std::string> patterns;
    if (has_file_rule(base) || runs_inner_commands(base)) {
      std::span<const ArgumentSource> sources(parts.arg_sources);  // args end parts.args
      patterns = argument_patterns(sources.last(unwrapped.args.size()), text_, context_);
    }
    CapabilitySet capabilities =
        judge_command(*unwrapped.command, unwrapped.args, patterns, context_, false);
    auto runner = code_runner(base);
    if (runner) {
      capabilities.merge(classify_code_input(command, code_input(base, unwrapped.args), *runner));
    }
    return capabilities;
  }

  // What a command known by its words needs: the command rules, the
  // file-argument rules and what the commands it runs need. `patterns` are
  // the arguments in pattern form, given when the command has a file rule or
  // runs commands. When `operands_from_stdin` (xargs), a deleting command
  // deletes names nobody can judge.
  CapabilitySet judge_command(std::string_view name, std::span<const std::string> args,
                              std::span<const std::string> patterns, const Context& context,
                              bool operands_from_stdin) {
    std::string_view base = base_name(name);
    CapabilitySet capabilities = classify_command(name, args);
    if (has_file_rule(base)) capabilities.merge(classify_file_args(base, patterns, context));
    if (operands_from_stdin && deletes_operands(base)) {
      capabilities.insert(Capability::DeleteInsideRepo);
      capabilities.insert(Capability::DeleteOutsideRepo);
    }
    if (runs_inner_commands(base)) {
      capabilities.merge(judge_inner_commands(base, args, patterns, context));
    }
    return capabilities;
  }

  // The commands that find or xargs run, each judged as a command.
  CapabilitySet judge_inner_commands(std::string_view base, std::span<const std::string> args,
                                     std::span<const std::string> patterns,
                                     const Context& context) {
    if (inner_depth_ >= kMaxInnerDepth) return {Capability::ExecDynamic};
    InnerCommands inner = inner_commands(base, args, patterns, context, inner_words_left_);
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
  CapabilitySet judge_inner_command(const InnerCommand& inner, const Context& context) {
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
    capabilities.merge(judge_command(*unwrapped.command, unwrapped.args,
                                     patterns.last(unwrapped.args.size()), moved ? *moved : context,
                                     inner.operands_from_stdin));
    return capabilities;
  }

  // Whether the command the wrappers run has a name read exactly from the
  // text, as a plain command's name must be: env $(echo rm), sudo $X and
  // timeout 5 $SHELL run a program nobody can name.
  bool wrapped_name_is_readable(const CommandParts& parts, const UnwrappedCommand& unwrapped) {
    if (unwrapped.wrappers.empty()) return true;  // the command's own name, read already
    size_t index = parts.args.size() - unwrapped.args.size() - 1;  // args end parts.args
    return reads_as_command_name(parts.arg_sources[index], text_, context_);
  }

  // A program whose name cannot be read may be anything, a shell among them:
  // it is exec-dynamic, and what it reads from standard input as code (the
  // text of a here-string, another command's output) is judged as for a
  // shell.
  CapabilitySet classify_unknown_program(TSNode command) {
    CodeInput from_stdin;
    from_stdin.reads_stdin = true;
    CapabilitySet capabilities = classify_code_input(command, from_stdin, Capability::PipeToShell);
    capabilities.insert(Capability::ExecDynamic);
    return capabilities;
  }

  // The stages themselves are walked as commands; this only adds what a later
  // stage needs when it runs the code it reads from the pipe: PipeToShell for
  // a shell, ExecDynamic for another interpreter.
  CapabilitySet classify_pipeline(TSNode pipeline) {
    CapabilitySet capabilities;
    bool first = true;
    for (uint32_t i = 0; i < ts_node_named_child_count(pipeline); ++i) {
      auto stage = find_command_node(ts_node_named_child(pipeline, i));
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
  CapabilitySet classify_code_input(TSNode command, const CodeInput& input, Capability runner) {
    CapabilitySet capabilities;
    if (runs_command_output(command, input)) capabilities.insert(runner);
    if (!input.reads_stdin) return capabilities;
    if (fed_depth_ > 0 && runner == Capability::ExecDynamic) capabilities.insert(runner);
    if (!may_contain(command, "<")) return capabilities;
    for (TSNode child : children(command)) {
      if (kind(child) != "herestring_redirect") continue;
      capabilities.merge(judge_fed_code(runner, herestring_text(child, text_, context_)));
    }
    return capabilities;
  }

  // What running a text fed to standard input as code needs: a shell's is
  // judged as a command text of its own, an interpreter's cannot be seen. A
  // text of another command's output is pipe-to-shell for a shell, added
  // where that output is found.
  CapabilitySet judge_fed_code(Capability runner, const FedText& fed) {
    if (runner != Capability::PipeToShell) return {Capability::ExecDynamic};
    if (fed.from_command_output) return {};
    if (!fed.code || fed_depth_ >= kMaxFedTextDepth) return {Capability::ExecDynamic};
    return walk_text(*fed.code, fed_depth_ + 1);
  }

  // "bash <(curl x)", "< <(curl x) bash", "python3 <<< "$(curl x)"": the
  // program runs what another command writes, as if it were piped in. A script
  // word holding "<(" counts even when it is only a quoted name; the grammar's
  // word is gone by now.
  bool runs_command_output(TSNode command, const CodeInput& input) {
    if (input.script.find("<(") != std::string_view::npos) return true;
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
  std::optional<Capability> runs_stdin_as_code(TSNode command) {
    CommandParts parts = extract_command_parts(command, text_, context_, attached_words(command));
    if (!parts.name) return Capability::PipeToShell;
    UnwrappedCommand unwrapped = unwrap_command(*parts.name, parts.args);
    if (!unwrapped.command) return std::nullopt;
    if (!wrapped_name_is_readable(parts, unwrapped)) return Capability::PipeToShell;
    std::string_view base = base_name(*unwrapped.command);
    auto runner = code_runner(base);
    if (!runner || !code_input(base, unwrapped.args).reads_stdin) return std::nullopt;
    return runner;
  }

  CapabilitySet walk_redirected_statement(TSNode statement) {
    CapabilitySet capabilities;
    size_t attached_before = attached_.size();
    attach_words(statement, capabilities);
    for (TSNode child : children(statement)) {
      std::string_view k = kind(child);
      if (k == "file_redirect" || k == "herestring_redirect") {
        capabilities.merge(classify_redirect(child, text_, context_));
        walk_substitutions(child, capabilities);
      } else if (k == "heredoc_redirect") {
        capabilities.merge(classify_heredoc_line(child));
      } else {
        capabilities.merge(walk_node(child));
      }
    }
    if (may_contain(statement, "<")) capabilities.merge(classify_statement_stdin(statement));
    attached_.resize(attached_before);  // only this statement's command needed them
    return capabilities;
  }

  // What the commands reading the statement's standard input need when they
  // run it as code: another command's output, or the text of a here-document
  // or of a here-string on its <<DELIM line.
  CapabilitySet classify_statement_stdin(TSNode statement) {
    bool from_command = statement_feeds_stdin_from_command(statement, text_);
    std::vector<FedText> texts = heredoc_fed_texts(statement, text_, context_);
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
  CapabilitySet stdin_runners(TSNode statement) {
    CapabilitySet runners;
    auto body = redirected_body(statement);
    if (!body) return runners;
    for_each_command(*body, [&](TSNode command) {
      if (auto runner = runs_stdin_as_code(command)) runners.insert(*runner);
    });
    return runners;
  }

  // Hands words the grammar hung on this statement's redirects to the command
  // bash gives them to; when there is no such command nobody can tell what
  // they do.
  void attach_words(TSNode statement, CapabilitySet& capabilities) {
    std::vector<TSNode> words;
    for (TSNode child : children(statement)) collect_attached_words(child, words);
    if (words.empty()) return;
    auto target = attached_words_target(statement);
    if (!target) {
      capabilities.insert(Capability::ExecDynamic);
      return;
    }
    attached_.emplace_back(target->id, std::move(words));
  }

  std::span<const TSNode> attached_words(TSNode command) const {
    for (const auto& [id, words] : attached_) {
      if (id == command.id) return words;
    }
    return {};
  }

  // What stands on the <<DELIM line is judged as if it stood on the command;
  // the body's substitutions run unless the delimiter is quoted.
  CapabilitySet classify_heredoc_line(TSNode heredoc) {
    CapabilitySet capabilities;
    bool quoted = false;
    for_each_heredoc_part(heredoc, [&](HeredocPart part, TSNode child) {
      switch (part) {
        case HeredocPart::kDelimiter:
          quoted = delimiter_is_quoted(node_text(child, text_));
          break;
        case HeredocPart::kRedirect:
          capabilities.merge(classify_redirect(child, text_, context_));
          walk_substitutions(child, capabilities);
          break;
        case HeredocPart::kPipe:
          capabilities.merge(classify_heredoc_pipe(child));
          break;
        case HeredocPart::kListedStatement:
          capabilities.merge(walk_node(child));
          break;
        case HeredocPart::kArgument:
          walk_substitutions(child, capabilities);  // the word itself went to the command
          break;
        case HeredocPart::kBody:
          if (!quoted) walk_heredoc_body(child, capabilities);
          break;
        case HeredocPart::kOther:
          break;
      }
    });
    return capabilities;
  }

  // The grammar parses $(...) and ${...} in a body but leaves `...` as text,
  // so backtick commands are found in the text between and parsed on their own.
  void walk_heredoc_body(TSNode body, CapabilitySet& capabilities) {
    uint32_t gap_start = ts_node_start_byte(body);
    for (TSNode child : children(body)) {
      if (kind(child) == "heredoc_content") continue;
      walk_backticks(text_between(gap_start, ts_node_start_byte(child)), capabilities);
      walk_substitutions(child, capabilities);
      gap_start = ts_node_end_byte(child);
    }
    walk_backticks(text_between(gap_start, ts_node_end_byte(body)), capabilities);
  }

  // Whether the node's text holds any of the characters: a cheap test that
  // spares looking through nodes that cannot hold what is looked for.
  bool may_contain(TSNode node, std::string_view characters) const {
    return node_text(node, text_).find_first_of(characters) != std::string_view::npos;
  }

  std::string_view text_between(uint32_t start, uint32_t end) const {
    if (start >= end || end > text_.size()) return {};
    return text_.substr(start, end - start);
  }

  void walk_backticks(std::string_view body_text, CapabilitySet& capabilities) {
    std::vector<std::string> commands;
    if (!find_backtick_commands(body_text, commands)) capabilities.insert(Capability::ExecDynamic);
    for (const std::string& command : commands) {
      capabilities.merge(walk_text(command, fed_depth_));
    }
  }

  // Parses and walks a command text found inside this one (`fed_depth`:
  // how deep in texts fed to shells it stands).
  CapabilitySet walk_text(const std::string& command, int fed_depth) {
    if (!parser_ || depth_ > kMaxDepth) return {Capability::ExecDynamic};
    // A zero byte (from a variable's value) would end the text early for the shell.
    if (command.find('\0') != std::string::npos || command.size() > UINT32_MAX) {
      return {Capability::ExecDynamic};
    }
    TSTree* tree = ts_parser_parse_string(parser_, nullptr, command.data(),
                                          static_cast<uint32_t>(command.size()));
    if (!tree) return {Capability::ExecDynamic};
    TSNode root = ts_tree_root_node(tree);
    Walker nested(command, context_, parser_, depth_, fed_depth);
    CapabilitySet capabilities = nested.walk_node(root);
    if (ts_node_has_error(root)) capabilities.insert(Capability::ExecDynamic);
    ts_tree_delete(tree);
    return capabilities;
  }

  // "cat <<EOF | sh": the pipe's first stage reads the here-document's
  // command's output, so it is a later stage of that pipeline.
  CapabilitySet classify_heredoc_pipe(TSNode pipe) {
    CapabilitySet capabilities = walk_node(pipe);
    if (ts_node_named_child_count(pipe) == 0) return capabilities;
    auto stage = find_command_node(ts_node_named_child(pipe, 0));
    auto runner = stage ? runs_stdin_as_code(*stage) : std::nullopt;
    if (runner) capabilities.insert(*runner);
    return capabilities;
  }

  // Walks every substitution at or below the node (a subshell that the
  // grammar put among a command's words runs too).
  void walk_substitutions(TSNode node, CapabilitySet& capabilities) {
    if (!may_contain(node, "$`(")) return;  // every substitution starts with one of these
    Descent descent(depth_);
    std::string_view k = kind(node);
    if (is_substitution(k) || k == "subshell") {
      capabilities.merge(walk_node(node));
      return;
    }
    if (depth_ > kMaxDepth) {
      capabilities.insert(Capability::ExecDynamic);
      return;
    }
    for (TSNode child : children(node)) walk_substitutions(child, capabilities);
  }

  std::string_view text_;
  const Context& context_;
  TSParser* parser_;  // for command texts found in this one; may be null
  int depth_;
  int fed_depth_;        // > 0 in a program text that a shell reads from standard input
  int inner_depth_ = 0;  // how deep in commands that find or xargs run the judging is
  size_t inner_words_left_ = kMaxInnerWords;
  std::vector<std::pair<const void*, std::vector<TSNode>>> attached_;
};

}  // namespace

CapabilitySet walk_node(TSNode node, std::string_view text, const Context& context,
                        TSParser* parser) {
  return Walker(text, context, parser).walk_node(node);
}

std::optional<TSNode> find_command_node(TSNode node) {
  return find_command_node_within(node, 0);
}

CapabilitySet classify_redirect(TSNode redirect, std::string_view text, const Context& context) {
  if (kind(redirect) == "heredoc_redirect") return {};
  std::vector<TSNode> destinations = redirect_destinations(redirect);
  if (destinations.empty()) return {};  // >&- and <&- close a descriptor
  TSNode target = destinations.front();
  uint32_t start = ts_node_start_byte(redirect);
  std::string_view op = text.substr(start, ts_node_start_byte(target) - start);
  bool writes = op.find('>') != std::string_view::npos;
  bool reads = op.find('<') != std::string_view::npos && op.find("<<") == std::string_view::npos;

  CapabilitySet capabilities;
  std::string t = read_argument(target, text, context).value_or("");
  if (duplicates_descriptor(redirect_operator(redirect, target, text), t)) return {};
  // Each word of the target's brace expansion is judged on its own.
  std::string pattern = read_argument_pattern(target, text, context).value_or("");
  if (pattern.find('{') == std::string::npos) {
    judge_redirect_target(pattern, writes, reads, context, capabilities);
    return capabilities;
  }
  auto words = expand_braces(pattern);
  if (!words) {
    judge_redirect_target(std::nullopt, writes, reads, context, capabilities);
    return capabilities;
  }
  for (const std::string& word : *words) {
    judge_redirect_target(word, writes, reads, context, capabilities);
  }
  return capabilities;
}

bool shell_reads_stdin(std::span<const std::string> args) {
  return shell_code_input(args).reads_stdin;
}

}  // namespace ostrel_core
