// Tree-sitter node helpers.
#include "syntax.h"

#include <memory>
#include <vector>

namespace ostrel_core {
namespace {

// Idle cursors of this thread. Each nested loop over children holds one, so
// the pool grows to the deepest nesting a walk reaches and no further.
class CursorPool {
 public:
  ~CursorPool() {
    for (auto& cursor : idle_) ts_tree_cursor_delete(cursor.get());
  }

  TSTreeCursor* acquire(TSNode node) {
    if (idle_.empty()) return new TSTreeCursor(ts_tree_cursor_new(node));
    TSTreeCursor* cursor = idle_.back().release();
    idle_.pop_back();
    ts_tree_cursor_reset(cursor, node);
    return cursor;
  }

  void release(TSTreeCursor* cursor) { idle_.emplace_back(cursor); }

 private:
  std::vector<std::unique_ptr<TSTreeCursor>> idle_;
};

thread_local CursorPool cursor_pool;

}  // namespace

children::children(TSNode parent) : cursor_(cursor_pool.acquire(parent)) {
  has_children_ = ts_tree_cursor_goto_first_child(cursor_);
}

children::~children() {
  cursor_pool.release(cursor_);
}

std::string_view kind(TSNode node) {
  static const std::vector<std::string_view> kNames = [&] {
    const TSLanguage* language = ts_tree_language(node.tree);
    std::vector<std::string_view> names(ts_language_symbol_count(language));
    for (TSSymbol symbol = 0; symbol < names.size(); ++symbol) {
      const char* name = ts_language_symbol_name(language, symbol);
      names[symbol] = name ? name : "";
    }
    return names;
  }();
  TSSymbol symbol = ts_node_symbol(node);
  if (symbol < kNames.size()) return kNames[symbol];
  return ts_node_type(node);  // the error symbol
}

bool is_error_node(TSNode node) {
  // tree-sitter's error symbol, named "ERROR", is the largest symbol value.
  return ts_node_symbol(node) == static_cast<TSSymbol>(-1);
}

std::optional<TSNode> first_child(TSNode node) {
  if (ts_node_child_count(node) == 0) return std::nullopt;
  return ts_node_child(node, 0);
}

}  // namespace ostrel_core
