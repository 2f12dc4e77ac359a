// Small helpers over tree-sitter nodes: kind names, the text a node covers,
// and iteration over children.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel_core {

inline std::string_view kind(TSNode node) {
  return ts_node_type(node);
}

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
class children {
 public:
  class iterator {
   public:
    iterator(TSNode parent, uint32_t index) : parent_(parent), index_(index) {}
    TSNode operator*() const { return ts_node_child(parent_, index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const iterator& other) const { return index_ != other.index_; }

   private:
    TSNode parent_;
    uint32_t index_;
  };

  explicit children(TSNode parent) : parent_(parent) {}
  iterator begin() const { return iterator(parent_, 0); }
  iterator end() const { return iterator(parent_, ts_node_child_count(parent_)); }

 private:
  TSNode parent_;
};

// The first child, if any.
std::optional<TSNode> first_child(TSNode node);

}  // namespace ostrel_core
