// Small helpers over tree-sitter nodes: kind names, the text a node covers,
// and iteration over children.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel_core {

// Deeper nesting than this is not looked into; it becomes ExecDynamic. Keeps
// the recursion far from the end of the stack whatever the text holds.
inline constexpr int kMaxNodeDepth = 400;

// The node's kind name, from a table of the grammar's names made once, so
// that comparing it costs no more than comparing two short texts.
std::string_view kind(TSNode node);

// The bytes of the command text that the node covers.
inline std::string_view node_text(TSNode node, std::string_view text) {
  uint32_t start = ts_node_start_byte(node);
  uint32_t end = ts_node_end_byte(node);
  if (start > text.size()) return {};
  return text.substr(start, end - start);
}

// An error node the parser inserted where the text did not fit the grammar.
bool is_error_node(TSNode node);

// All children in order, named and anonymous: for (TSNode c : children(n)).
// Steps with a tree cursor, so each step takes constant time; cursors come
// from a small per-thread pool and are reused, so a walk allocates nothing
// for them once the pool is warm.
class children {
 public:
  class iterator {
   public:
    explicit iterator(TSTreeCursor* cursor) : cursor_(cursor) {}
    TSNode operator*() const { return ts_tree_cursor_current_node(cursor_); }
    iterator& operator++() {
      if (!ts_tree_cursor_goto_next_sibling(cursor_)) cursor_ = nullptr;
      return *this;
    }
    bool operator!=(const iterator& other) const { return cursor_ != other.cursor_; }

   private:
    TSTreeCursor* cursor_;  // null at the end
  };

  explicit children(TSNode parent);
  ~children();
  children(const children&) = delete;
  children& operator=(const children&) = delete;

  iterator begin() const { return iterator(has_children_ ? cursor_ : nullptr); }
  iterator end() const { return iterator(nullptr); }

 private:
  TSTreeCursor* cursor_;
  bool has_children_;
};

// The first child, if any.
std::optional<TSNode> first_child(TSNode node);

}  // namespace ostrel_core
