// Shared test helpers: a fixed context, classification through the real
// grammar, parsed trees for module-level tests, and readable printing of
// capability sets. Command texts in tests are only ever parsed, never run.
#pragma once

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "ostrel_core/classifier.h"
#include "syntax.h"

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace ostrel_core {

// Failure messages show display texts in declaration order.
inline void PrintTo(const CapabilitySet& capabilities, std::ostream* out) {
  *out << "{";
  const char* separator = "";
  for (Capability c : capabilities) {
    *out << separator << display_text(c);
    separator = ", ";
  }
  *out << "}";
}

// The project at /p/proj, also the current directory; home at /home/u.
inline Context test_context() {
  Context context;
  context.cwd = "/p/proj";
  context.repo_root = "/p/proj";
  context.home = "/home/u";
  return context;
}

inline CapabilitySet classify(std::string_view command, const Context& context = test_context()) {
  Classifier classifier;
  return classifier.classify(command, context);
}

struct ClassifyCase {
  std::string command;
  CapabilitySet expected;
};

inline void expect_classified(std::span<const ClassifyCase> cases,
                              const Context& context = test_context()) {
  Classifier classifier;
  for (const ClassifyCase& c : cases) {
    EXPECT_EQ(classifier.classify(c.command, context), c.expected) << "command: " << c.command;
  }
}

// A command text parsed with the Bash grammar, for tests of single steps.
class ParsedText {
 public:
  explicit ParsedText(std::string text) : text_(std::move(text)), parser_(ts_parser_new()) {
    ts_parser_set_language(parser_, tree_sitter_bash());
    tree_ =
        ts_parser_parse_string(parser_, nullptr, text_.data(), static_cast<uint32_t>(text_.size()));
  }
  ~ParsedText() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }
  ParsedText(const ParsedText&) = delete;
  ParsedText& operator=(const ParsedText&) = delete;

  const std::string& text() const { return text_; }
  TSNode root() const { return ts_tree_root_node(tree_); }

  // The first node of this kind, depth first; a null node when there is none.
  TSNode first(std::string_view wanted) const { return find(root(), wanted); }

 private:
  static TSNode find(TSNode node, std::string_view wanted) {
    if (kind(node) == wanted) return node;
    for (TSNode child : children(node)) {
      TSNode found = find(child, wanted);
      if (!ts_node_is_null(found)) return found;
    }
    return TSNode{};
  }

  std::string text_;
  TSParser* parser_;
  TSTree* tree_;
};

}  // namespace ostrel_core
