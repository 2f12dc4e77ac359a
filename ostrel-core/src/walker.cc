// The syntax-tree walk. Substitutions ($(...), `...`, <(...), >(...)) run
// wherever they stand, so every one of them is walked: in command names,
// arguments, assignments, redirect targets and unquoted here-document bodies.
// Some words the grammar hangs on a redirect are really arguments of the
// command (words after a redirect's target, words on a here-document's
// <<DELIM line); they are handed to that command before it is judged. The
// program text a shell reads from a here-string or a here-document is parsed
// and judged like a command text of its own.
#include "walker.h"

#include "code_input.h"
#include "names.h"
#include "paths.h"
#include "redirects.h"
#include "shell_words.h"
#include "walk.h"

namespace ostrel_core {
namespace {

bool is_substitution(std::string_view k) {
  return k == "command_substitution" || k == "process_substitution";
}

// ${NAME@P}: the value is expanded as a prompt, which runs the command
// substitutions in it.
bool expands_as_prompt(TSNode expansion, std::string_view text) {
  return kind(expansion) == "expansion" && node_text(expansion, text).ends_with("@P}");
}

// The name a function definition gives.
std::string_view defined_name(TSNode definition, std::string_view text) {
  for (TSNode child : children(definition)) {
    if (ts_node_is_named(child)) return node_text(child, text);
  }
  return {};
}

}  // namespace

Walker::Walker(std::string_view text, const Context& context, TSParser* parser, int depth,
               int fed_depth)
    : text_(text),
      context_(&context),
      scope_(&context),
      parser_(parser),
      depth_(depth),
      fed_depth_(fed_depth),
      places_(Places::one(context.cwd.empty() ? kUnknownFolder : kStartFolder)),
      failed_places_(places_) {}

Context& Walker::add_context(const Context& from) {
  contexts_.push_back(std::make_unique<Context>(from));
  return *contexts_.back();
}

CapabilitySet Walker::walk_node(TSNode node) {
  Descent descent(depth_);
  if (depth_ > kMaxNodeDepth || is_error_node(node)) return {Capability::ExecDynamic};
  std::string_view k = kind(node);
  if (k == "command") return classify_command_node(node);
  if (k == "redirected_statement") {
    return in_each_place([&] { return walk_redirected_statement(node); });
  }
  if (k == "variable_assignment") return walk_assignment(node);
  if (k == "list") return walk_list(node);
  if (k == "pipeline") return walk_pipeline(node);
  if (k == "subshell" || is_substitution(k)) return walk_isolated(node);
  if (k == "for_statement") return walk_for(node);
  if (k == "while_statement" || k == "c_style_for_statement") return walk_loop(node);
  if (k == "function_definition" && is_one_of(defined_name(node, text_), {"cd", "pushd", "popd"})) {
    cd_replaced_ = true;
    forget_places();
  }
  CapabilitySet capabilities = walk_children(node);
  if (expands_as_prompt(node, text_)) capabilities.insert(Capability::ExecDynamic);
  return capabilities;
}

// Statements one after the other: each may have succeeded or failed when
// the next one runs. A statement sent to the background ("&") keeps its
// moves to itself.
CapabilitySet Walker::walk_children(TSNode node) {
  CapabilitySet capabilities;
  Places before_statement = places_;
  for (TSNode child : children(node)) {
    if (!ts_node_is_named(child)) {
      if (kind(child) == "&") places_ = failed_places_ = before_statement;
      capabilities.merge(walk_node(child));
      continue;
    }
    join_failure();
    before_statement = places_;
    capabilities.merge(walk_node(child));
  }
  return capabilities;
}

// a && b: b runs where a left the shell when a succeeded; a || b: where a
// left it when a failed.
CapabilitySet Walker::walk_list(TSNode list) {
  CapabilitySet capabilities;
  std::string_view op;
  bool first = true;
  for (TSNode child : children(list)) {
    if (!ts_node_is_named(child)) {
      op = kind(child);
      capabilities.merge(walk_node(child));
      continue;
    }
    if (first) {
      capabilities.merge(walk_node(child));
      first = false;
      continue;
    }
    Places left_succeeded = places_;
    Places left_failed = failed_places_;
    places_ = failed_places_ = op == "||" ? left_failed : left_succeeded;
    capabilities.merge(walk_node(child));
    if (op == "||") {
      add_places(places_, left_succeeded);
    } else {
      add_places(failed_places_, left_failed);
    }
  }
  return capabilities;
}

// Every stage runs in a subshell of its own, from where the pipeline starts.
CapabilitySet Walker::walk_pipeline(TSNode pipeline) {
  CapabilitySet capabilities;
  Places before = places_;
  auto stack = directory_stack_;
  for (TSNode child : children(pipeline)) {
    places_ = failed_places_ = before;
    directory_stack_ = stack;
    capabilities.merge(walk_node(child));
  }
  places_ = failed_places_ = before;
  directory_stack_ = std::move(stack);
  capabilities.merge(classify_pipeline(pipeline));
  return capabilities;
}

// A subshell or a substitution: what it does to where the shell stands stays
// inside. An output process substitution runs its command on what is written
// to it.
CapabilitySet Walker::walk_isolated(TSNode node) {
  Places before = places_;
  Places failed_before = failed_places_;
  auto stack = directory_stack_;
  auto previous = previous_places_;
  CapabilitySet capabilities = walk_children(node);
  places_ = std::move(before);
  failed_places_ = std::move(failed_before);
  directory_stack_ = std::move(stack);
  previous_places_ = std::move(previous);
  if (kind(node) == "process_substitution" && node_text(node, text_).starts_with(">(")) {
    capabilities.merge(classify_output_substitution(node));
  }
  return capabilities;
}

// A loop body runs again from where the last round left the shell: a loop
// that may move it leaves every place unknown.
CapabilitySet Walker::walk_loop(TSNode loop) {
  bool moves = may_change_directory(loop);
  if (moves) forget_places();
  CapabilitySet capabilities = walk_children(loop);
  if (moves) forget_places();
  return capabilities;
}

namespace {

// The words a for loop runs its body for, as the body sees its variable:
// values, or globs that stand for one name each. Nothing when one of them
// cannot be known, or there are more than are judged one by one.
struct LoopWord {
  std::string text;
  bool glob = false;
};

std::optional<std::vector<LoopWord>> loop_words(std::span<const std::string> patterns) {
  std::vector<LoopWord> words;
  for (const std::string& pattern : patterns) {
    if (has_unquoted(pattern, "$`")) return std::nullopt;
    auto expanded = expand_braces(pattern, kMaxLoopWords);
    if (!expanded) return std::nullopt;
    for (std::string& word : *expanded) {
      if (!has_unquoted(word, "*?[")) {
        words.push_back({unquote_pattern(word), false});
        continue;
      }
      // A glob that may match ".." may name anything above.
      if (!normalize_path(word, Context{"/", "/", "", {}, {}})) return std::nullopt;
      words.push_back({std::move(word), true});
    }
    if (words.size() > kMaxLoopWords) return std::nullopt;
  }
  return words;
}

}  // namespace

// for NAME in WORDS; do BODY; done: the body is judged once for each word,
// with NAME standing for it (a glob's word for one name it matches), as long
// as the repeated bodies stay within kMaxLoopBytes; else once, with NAME
// unknown.
CapabilitySet Walker::walk_for(TSNode loop) {
  std::string_view name;
  std::optional<TSNode> body;
  std::vector<TSNode> word_nodes;
  bool after_in = false;
  for (TSNode child : children(loop)) {
    std::string_view k = kind(child);
    if (k == "in") after_in = true;
    if (!ts_node_is_named(child)) continue;
    if (k == "variable_name" && name.empty()) {
      name = node_text(child, text_);
    } else if (k == "do_group" || k == "compound_statement") {
      body = child;
    } else if (after_in) {
      word_nodes.push_back(child);
    }
  }
  if (!body || !after_in || name.empty()) return walk_loop(loop);
  CapabilitySet capabilities;
  for (TSNode word : word_nodes) capabilities.merge(walk_node(word));
  std::vector<std::string> patterns;
  for (TSNode word : word_nodes) {
    patterns.push_back(read_argument_pattern(word, text_, context()).value_or("`"));
  }
  auto words = loop_words(patterns);
  size_t body_bytes = ts_node_end_byte(*body) - ts_node_start_byte(*body);
  size_t repeated = words && !words->empty() ? (words->size() - 1) * body_bytes : 0;
  if (!words || words->empty() || repeated > loop_bytes_left_) {
    // Once, with the variable unknown.
    Context& unbound = add_context(*scope_);
    unbound.vars.erase(std::string(name));
    unbound.globs.erase(std::string(name));
    const Context* outer = scope_;
    scope_ = &unbound;
    capabilities.merge(walk_loop(*body));
    scope_ = context_ = outer;
    return capabilities;
  }
  loop_bytes_left_ -= repeated;
  bool moves = may_change_directory(*body);
  if (moves) forget_places();
  const Context* outer = scope_;
  for (const LoopWord& word : *words) {
    Context& bound = add_context(*outer);
    bound.vars.erase(std::string(name));
    bound.globs.erase(std::string(name));
    (word.glob ? bound.globs : bound.vars)[std::string(name)] = word.text;
    scope_ = &bound;
    capabilities.merge(walk_children(*body));
  }
  scope_ = outer;
  context_ = outer;
  if (moves) forget_places();
  return capabilities;
}

// NAME=VALUE on its own (or after export, declare, local, readonly): a value
// that names a program another program runs later.
CapabilitySet Walker::walk_assignment(TSNode assignment) {
  CapabilitySet capabilities;
  walk_substitutions(assignment, capabilities);
  capabilities.merge(in_each_place([&] {
    CapabilitySet judged;
    judge_assignment_node(assignment, judged);
    return judged;
  }));
  return capabilities;
}

CapabilitySet Walker::walk_redirected_statement(TSNode statement) {
  CapabilitySet capabilities;
  size_t attached_before = attached_.size();
  attach_words(statement, capabilities);
  for (TSNode child : children(statement)) {
    std::string_view k = kind(child);
    if (k == "file_redirect" || k == "herestring_redirect") {
      capabilities.merge(classify_redirect(child, text_, context()));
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

// Hands words the grammar hung on this statement's redirects to the command
// bash gives them to; when there is no such command nobody can tell what
// they do.
void Walker::attach_words(TSNode statement, CapabilitySet& capabilities) {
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

std::span<const TSNode> Walker::attached_words(TSNode command) const {
  for (const auto& [id, words] : attached_) {
    if (id == command.id) return words;
  }
  return {};
}

// Whether the node's text holds any of the characters: a cheap test that
// spares looking through nodes that cannot hold what is looked for.
bool Walker::may_contain(TSNode node, std::string_view characters) const {
  return contains_any(node_text(node, text_), characters);
}

std::string_view Walker::text_between(uint32_t start, uint32_t end) const {
  if (start >= end || end > text_.size()) return {};
  return text_.substr(start, end - start);
}

// Parses and walks a command text found inside this one (`fed_depth`:
// how deep in texts fed to shells it stands), in the current context. A text
// nested deeper than kMaxFedTextDepth is not walked.
CapabilitySet Walker::walk_text(const std::string& command, int fed_depth) {
  return walk_text_in(command, fed_depth, context());
}

CapabilitySet Walker::walk_text_in(const std::string& command, int fed_depth,
                                   const Context& context) {
  if (!parser_ || depth_ > kMaxNodeDepth || fed_depth > kMaxFedTextDepth) {
    return {Capability::ExecDynamic};
  }
  // A zero byte (from a variable's value) would end the text early for the shell.
  if (command.find('\0') != std::string::npos || command.size() > UINT32_MAX) {
    return {Capability::ExecDynamic};
  }
  TSTree* tree = ts_parser_parse_string(parser_, nullptr, command.data(),
                                        static_cast<uint32_t>(command.size()));
  if (!tree) return {Capability::ExecDynamic};
  TSNode root = ts_tree_root_node(tree);
  Walker nested(command, context, parser_, depth_, fed_depth);
  CapabilitySet capabilities = nested.walk_node(root);
  if (ts_node_has_error(root)) capabilities.insert(Capability::ExecDynamic);
  ts_tree_delete(tree);
  return capabilities;
}

// Walks every substitution at or below the node (a subshell that the
// grammar put among a command's words runs too).
void Walker::walk_substitutions(TSNode node, CapabilitySet& capabilities) {
  if (ts_node_child_count(node) == 0) return;  // a word, a name, an operator
  if (!may_contain(node, "$`(")) return;       // every substitution starts with one of these
  Descent descent(depth_);
  std::string_view k = kind(node);
  if (k == "raw_string" || k == "simple_expansion") return;  // none inside
  if (is_substitution(k) || k == "subshell") {
    capabilities.merge(walk_node(node));
    return;
  }
  if (expands_as_prompt(node, text_)) capabilities.insert(Capability::ExecDynamic);
  if (depth_ > kMaxNodeDepth) {
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  for (TSNode child : children(node)) walk_substitutions(child, capabilities);
}

std::optional<TSNode> find_command_node_within(TSNode node, int depth) {
  if (kind(node) == "command") return node;
  if (depth > kMaxNodeDepth) return std::nullopt;
  for (TSNode child : children(node)) {
    if (auto found = find_command_node_within(child, depth + 1)) return found;
  }
  return std::nullopt;
}

CapabilitySet walk_node(TSNode node, std::string_view text, const Context& context,
                        TSParser* parser) {
  return Walker(text, context, parser).walk_node(node);
}

std::optional<TSNode> find_command_node(TSNode node) {
  return find_command_node_within(node, 0);
}

bool shell_reads_stdin(std::span<const std::string> args) {
  return shell_code_input(args).reads_stdin;
}

}  // namespace ostrel_core
