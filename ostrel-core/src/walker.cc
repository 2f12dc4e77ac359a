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
#include "redirects.h"
#include "walk.h"

namespace ostrel_core {
namespace {

bool is_substitution(std::string_view k) {
  return k == "command_substitution" || k == "process_substitution";
}

}  // namespace

CapabilitySet Walker::walk_node(TSNode node) {
  Descent descent(depth_);
  if (depth_ > kMaxNodeDepth || is_error_node(node)) return {Capability::ExecDynamic};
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

CapabilitySet Walker::walk_redirected_statement(TSNode statement) {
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
  return node_text(node, text_).find_first_of(characters) != std::string_view::npos;
}

std::string_view Walker::text_between(uint32_t start, uint32_t end) const {
  if (start >= end || end > text_.size()) return {};
  return text_.substr(start, end - start);
}

// Parses and walks a command text found inside this one (`fed_depth`:
// how deep in texts fed to shells it stands).
CapabilitySet Walker::walk_text(const std::string& command, int fed_depth) {
  if (!parser_ || depth_ > kMaxNodeDepth) return {Capability::ExecDynamic};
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

// Walks every substitution at or below the node (a subshell that the
// grammar put among a command's words runs too).
void Walker::walk_substitutions(TSNode node, CapabilitySet& capabilities) {
  if (!may_contain(node, "$`(")) return;  // every substitution starts with one of these
  Descent descent(depth_);
  std::string_view k = kind(node);
  if (is_substitution(k) || k == "subshell") {
    capabilities.merge(walk_node(node));
    return;
  }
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
