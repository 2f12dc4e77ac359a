// The Classifier: holds a parser and runs one classification from the text
// to the capability set.
#include <tree_sitter/api.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ostrel_core/classifier.h"
#include "walker.h"

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace ostrel_core {
namespace {

// "|" and "|&", but not the "||" of a list.
size_t count_pipes(std::string_view command) {
  size_t pipes = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '|') continue;
    if (i + 1 < command.size() && command[i + 1] == '|') {
      ++i;
      continue;
    }
    ++pipes;
  }
  return pipes;
}

// The nodes of the tree, named and anonymous, counted up to one past
// `limit`.
size_t count_nodes(TSNode root, size_t limit) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  size_t count = 1;
  while (count <= limit) {
    if (ts_tree_cursor_goto_first_child(&cursor) || ts_tree_cursor_goto_next_sibling(&cursor)) {
      ++count;
      continue;
    }
    bool moved = false;
    while (!moved && ts_tree_cursor_goto_parent(&cursor)) {
      moved = ts_tree_cursor_goto_next_sibling(&cursor);
    }
    if (!moved) break;
    ++count;
  }
  ts_tree_cursor_delete(&cursor);
  return count;
}

// A text this short has too few tokens to make kMaxSyntaxNodes nodes.
constexpr size_t kShortCommandBytes = 1024;

// Parsers with the grammar installed that no Classifier of this thread holds:
// the shell policy makes a Classifier for every command, and setting up a
// parser costs a tenth of classifying a command. A parse leaves no state in
// the parser that the next one sees.
class ParserPool {
 public:
  ~ParserPool() {
    for (TSParser* parser : idle_) ts_parser_delete(parser);
  }

  TSParser* acquire() {
    if (!idle_.empty()) {
      TSParser* parser = idle_.back();
      idle_.pop_back();
      return parser;
    }
    TSParser* parser = ts_parser_new();
    if (!ts_parser_set_language(parser, tree_sitter_bash())) {
      // Only a build that paired incompatible grammar and library versions
      // gets here; no input can, so there is nothing for a caller to handle.
      std::fputs("failed to load tree-sitter-bash grammar\n", stderr);
      std::abort();
    }
    return parser;
  }

  void release(TSParser* parser) {
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(parser);
    } else {
      ts_parser_delete(parser);
    }
  }

 private:
  static constexpr size_t kMaxIdle = 4;
  std::vector<TSParser*> idle_;
};

thread_local ParserPool parser_pool;

}  // namespace

Classifier::Classifier() : parser_(parser_pool.acquire()) {}

Classifier::~Classifier() {
  parser_pool.release(parser_);
}

CapabilitySet Classifier::classify(std::string_view command, const Context& context) {
  // A zero byte would end the text early for the shell; nothing is parsed.
  if (command.find('\0') != std::string_view::npos) return {Capability::ExecDynamic};
  if (command.size() > kMaxCommandBytes || count_pipes(command) > kMaxPipes) {
    return {Capability::ExecDynamic};
  }
  TSTree* tree = ts_parser_parse_string(parser_, nullptr, command.data(),
                                        static_cast<uint32_t>(command.size()));
  if (!tree) return {Capability::ExecDynamic};
  TSNode root = ts_tree_root_node(tree);
  if (command.size() > kShortCommandBytes && count_nodes(root, kMaxSyntaxNodes) > kMaxSyntaxNodes) {
    ts_tree_delete(tree);
    return {Capability::ExecDynamic};
  }
  CapabilitySet capabilities = walk_node(root, command, context, parser_);
  // A syntax error anywhere: the readable parts keep their capabilities, and
  // what could not be read makes the whole command dynamic.
  if (ts_node_has_error(root)) capabilities.insert(Capability::ExecDynamic);
  ts_tree_delete(tree);
  return capabilities;
}

}  // namespace ostrel_core
