// Redirections. A target is read as an argument word is; each word of its
// brace expansion is judged on its own. Copying or closing a descriptor
// touches no file.
#include "redirects.h"

#include <cstdint>
#include <string>

#include "command_parts.h"
#include "file_args.h"
#include "heredocs.h"
#include "paths.h"
#include "shell_words.h"
#include "syntax.h"
#include "walker.h"

namespace ostrel_core {
namespace {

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
  // bash's own network files: the redirect opens a connection.
  if (path->starts_with("/dev/tcp/") || path->starts_with("/dev/udp/")) {
    capabilities.insert(Capability::NetEgress);
    return;
  }
  if (writes) add_write(*path, context, capabilities);
  if (writes || reads) add_secret(*path, context, capabilities);
}

bool holds_substitution_within(TSNode word, int depth) {
  if (kind(word) == "command_substitution") return true;
  if (depth > kMaxNodeDepth) return false;
  for (TSNode child : children(word)) {
    if (holds_substitution_within(child, depth + 1)) return true;
  }
  return false;
}

}  // namespace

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

bool holds_command_substitution(TSNode word) {
  return holds_substitution_within(word, 0);
}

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

std::optional<TSNode> attached_words_target(TSNode statement) {
  auto body = redirected_body(statement);
  if (!body || kind(*body) != "command") return std::nullopt;
  return body;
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

}  // namespace ostrel_core
