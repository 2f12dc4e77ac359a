// Here-documents and here-strings: what stands on a here-document's <<DELIM
// line, and the text they feed to standard input, which a shell reading it
// runs as its program.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_core/context.h"
#include "syntax.h"

namespace ostrel_core {

// A quoted or escaped delimiter (<<'EOF', <<"EOF", <<E\OF) keeps the body
// from being expanded.
bool delimiter_is_quoted(std::string_view delimiter);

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

// The commands of the backtick substitutions in unquoted here-document text,
// with the backslashes that escape "`", "\\" and "$" inside them removed.
// False when a backtick is left open.
bool find_backtick_commands(std::string_view body, std::vector<std::string>& commands);

// The program text a here-string or a here-document feeds to standard input:
// absent when it cannot be known from the command text, and then
// `from_command_output` tells whether that is because it holds another
// command's output.
struct FedText {
  std::optional<std::string> code;
  bool from_command_output = false;
};

FedText herestring_text(TSNode redirect, std::string_view text, const Context& context);

// The texts that the statement's here-documents, and here-strings written on
// their <<DELIM line, feed to standard input.
std::vector<FedText> heredoc_fed_texts(TSNode statement, std::string_view text,
                                       const Context& context);

// Whether one of the statement's redirects, its here-document, or a redirect
// on the here-document's <<DELIM line fills standard input with another
// command's output.
bool statement_feeds_stdin_from_command(TSNode statement, std::string_view text);

}  // namespace ostrel_core
