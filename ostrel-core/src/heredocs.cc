// Here-documents and here-strings. The grammar parses $(...) and ${...} in a
// body but leaves `...` as text, so backtick commands are found in the text
// and parsed on their own.
#include "heredocs.h"

#include "command_parts.h"
#include "redirects.h"
#include "walk.h"
#include "walker.h"

namespace ostrel_core {
namespace {

// "bash <<EOF" with $(...) or `...` in a body that is expanded: standard
// input filled with text that holds another command's output.
bool heredoc_feeds_command_output(TSNode heredoc, std::string_view text) {
  bool to_stdin = true;
  bool quoted = false;
  std::optional<TSNode> body;
  for (TSNode child : children(heredoc)) {
    std::string_view k = kind(child);
    if (k == "file_descriptor") to_stdin = node_text(child, text) == "0";
    if (k == "heredoc_start") quoted = delimiter_is_quoted(node_text(child, text));
    if (k == "heredoc_body") body = child;
  }
  if (!to_stdin || quoted || !body) return false;
  if (holds_command_substitution(*body)) return true;
  std::vector<std::string> backticks;  // bash expands no body with a backtick left open
  return find_backtick_commands(node_text(*body, text), backticks) && !backticks.empty();
}

// <<- strips the tabs that begin each line; in an expanded body a line joined
// to the one before by a backslash-newline keeps them.
std::string strip_leading_tabs(std::string_view body, bool joins_lines) {
  std::string out;
  out.reserve(body.size());
  bool line_start = true;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (line_start && c == '\t') continue;
    line_start = c == '\n';
    out += c;
    if (joins_lines && c == '\\' && i + 1 < body.size()) out += body[++i];
  }
  return out;
}

// The body as the command reads it: as written when the delimiter is quoted,
// else expanded.
FedText heredoc_text(TSNode heredoc, std::string_view text, const Context& context) {
  bool quoted = false;
  bool strips_tabs = false;
  std::string_view body;
  for (TSNode child : children(heredoc)) {
    std::string_view k = kind(child);
    if (k == "<<-") strips_tabs = true;
    if (k == "heredoc_start") quoted = delimiter_is_quoted(node_text(child, text));
    if (k == "heredoc_body") body = node_text(child, text);
  }
  std::string lines = strips_tabs ? strip_leading_tabs(body, !quoted) : std::string(body);
  if (quoted) return {std::move(lines), false};
  return {expand_heredoc_body(lines, context), heredoc_feeds_command_output(heredoc, text)};
}

bool heredoc_on_stdin(TSNode heredoc, std::string_view text) {
  for (TSNode child : children(heredoc)) {
    if (kind(child) == "file_descriptor") return node_text(child, text) == "0";
  }
  return true;
}

}  // namespace

bool delimiter_is_quoted(std::string_view delimiter) {
  return delimiter.find_first_of("'\"\\") != std::string_view::npos;
}

bool find_backtick_commands(std::string_view body, std::vector<std::string>& commands) {
  size_t pos = 0;
  while (pos < body.size()) {
    if (body[pos] == '\\') {
      pos += 2;
      continue;
    }
    if (body[pos++] != '`') continue;
    std::string command;
    while (pos < body.size() && body[pos] != '`') {
      char c = body[pos++];
      if (c == '\\' && pos < body.size() &&
          std::string_view("`\\$").find(body[pos]) != std::string_view::npos) {
        c = body[pos++];
      }
      command += c;
    }
    if (pos >= body.size()) return false;
    ++pos;
    commands.push_back(std::move(command));
  }
  return true;
}

FedText herestring_text(TSNode redirect, std::string_view text, const Context& context) {
  std::vector<TSNode> destinations = redirect_destinations(redirect);
  if (destinations.empty()) return {};
  TSNode word = destinations.front();
  return {read_herestring_text(word, text, context), holds_command_substitution(word)};
}

std::vector<FedText> heredoc_fed_texts(TSNode statement, std::string_view text,
                                       const Context& context) {
  std::vector<FedText> texts;
  for (TSNode child : children(statement)) {
    if (kind(child) != "heredoc_redirect") continue;
    if (heredoc_on_stdin(child, text)) texts.push_back(heredoc_text(child, text, context));
    for_each_heredoc_part(child, [&](HeredocPart part, TSNode redirect) {
      if (part == HeredocPart::kRedirect && kind(redirect) == "herestring_redirect") {
        texts.push_back(herestring_text(redirect, text, context));
      }
    });
  }
  return texts;
}

bool statement_feeds_stdin_from_command(TSNode statement, std::string_view text) {
  std::string_view written = node_text(statement, text);
  if (written.find("<(") == std::string_view::npos &&
      written.find("<<") == std::string_view::npos) {
    return false;
  }
  bool found = false;
  for (TSNode child : children(statement)) {
    found = found || feeds_stdin_from_command(child, text);
    if (kind(child) != "heredoc_redirect") continue;
    found = found || heredoc_feeds_command_output(child, text);
    for_each_heredoc_part(child, [&](HeredocPart part, TSNode redirect) {
      found = found || (part == HeredocPart::kRedirect && feeds_stdin_from_command(redirect, text));
    });
  }
  return found;
}

// What stands on the <<DELIM line is judged as if it stood on the command;
// the body's substitutions run unless the delimiter is quoted.
CapabilitySet Walker::classify_heredoc_line(TSNode heredoc) {
  CapabilitySet capabilities;
  bool quoted = false;
  for_each_heredoc_part(heredoc, [&](HeredocPart part, TSNode child) {
    switch (part) {
      case HeredocPart::kDelimiter:
        quoted = delimiter_is_quoted(node_text(child, text_));
        break;
      case HeredocPart::kRedirect:
        capabilities.merge(classify_redirect(child, text_, context()));
        walk_substitutions(child, capabilities);
        break;
      case HeredocPart::kPipe:
        capabilities.merge(classify_heredoc_pipe(child));
        break;
      case HeredocPart::kListedStatement:
        capabilities.merge(walk_node(child));
        break;
      case HeredocPart::kArgument:
        walk_substitutions(child, capabilities);  // the word itself went to the command
        break;
      case HeredocPart::kBody:
        if (!quoted) walk_heredoc_body(child, capabilities);
        break;
      case HeredocPart::kOther:
        break;
    }
  });
  return capabilities;
}

// The grammar parses $(...) and ${...} in a body but leaves `...` as text,
// so backtick commands are found in the text between and parsed on their own.
void Walker::walk_heredoc_body(TSNode body, CapabilitySet& capabilities) {
  uint32_t gap_start = ts_node_start_byte(body);
  for (TSNode child : children(body)) {
    if (kind(child) == "heredoc_content") continue;
    walk_backticks(text_between(gap_start, ts_node_start_byte(child)), capabilities);
    walk_substitutions(child, capabilities);
    gap_start = ts_node_end_byte(child);
  }
  walk_backticks(text_between(gap_start, ts_node_end_byte(body)), capabilities);
}

void Walker::walk_backticks(std::string_view body_text, CapabilitySet& capabilities) {
  std::vector<std::string> commands;
  if (!find_backtick_commands(body_text, commands)) capabilities.insert(Capability::ExecDynamic);
  for (const std::string& command : commands) {
    capabilities.merge(walk_text(command, fed_depth_));
  }
}

}  // namespace ostrel_core
