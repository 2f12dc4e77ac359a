// Tree-sitter node helpers.
#include "syntax.h"

namespace ostrel_core {

bool is_error_node(TSNode node) {
  // tree-sitter's error symbol is the largest symbol value.
  return ts_node_symbol(node) == static_cast<TSSymbol>(-1) || kind(node) == "ERROR";
}

std::optional<TSNode> first_child(TSNode node) {
  if (ts_node_child_count(node) == 0) return std::nullopt;
  return ts_node_child(node, 0);
}

}  // namespace ostrel_core
