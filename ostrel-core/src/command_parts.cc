// Command parts: words read as bash reads them (quotes removed, backslash
// escapes resolved, tilde and simple variables expanded). Command names must
// come out exactly as bash would run them or not at all; an argument that
// cannot be read exactly is kept as written.
#include "command_parts.h"

#include <algorithm>
#include <cctype>

#include "paths.h"
#include "shell_words.h"
#include "syntax.h"

namespace ostrel_core {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "$NAME", "${NAME}" and the like with the dollar signs and braces removed.
std::string_view expansion_name(std::string_view written) {
  while (starts_with(written, "$")) written.remove_prefix(1);
  while (starts_with(written, "{")) written.remove_prefix(1);
  while (written.ends_with("}")) written.remove_suffix(1);
  return written;
}

bool is_expansion(std::string_view k) {
  return k == "simple_expansion" || k == "expansion";
}

bool is_redirect(std::string_view k) {
  return k == "file_redirect" || k == "heredoc_redirect" || k == "herestring_redirect";
}

// Whether the "$" at `dollar` starts an expansion: a name, a positional or
// special parameter, "${", "$(" or "$[". Before anything else it is a plain
// character.
bool starts_expansion(std::string_view text, size_t dollar) {
  if (dollar + 1 >= text.size()) return false;
  unsigned char next = static_cast<unsigned char>(text[dollar + 1]);
  return std::isalnum(next) || next >= 0x80 ||
         std::string_view("_{([@*#?-$!").find(static_cast<char>(next)) != std::string_view::npos;
}

// Text that bash expands the way it expands double-quoted text: a backslash
// escapes only the characters in `escapable` (a newline vanishes with it) and
// stays before any other; variables are expanded. Nothing when it holds a
// substitution or an expansion that cannot be resolved.
// `as_pattern`: the result in pattern form, everything quoted but the globs
// that loop variables stand for.
std::optional<std::string> expand_quoted_text(std::string_view text, std::string_view escapable,
                                              const Context& context, bool as_pattern = false) {
  std::string out;
  out.reserve(text.size());
  auto literal = [&](char c) {
    if (as_pattern && is_pattern_special(c)) out += '\\';
    out += c;
  };
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && escapable.find(text[i + 1]) != std::string_view::npos) {
      if (text[i + 1] != '\n') literal(text[i + 1]);
      i += 2;
    } else if (c == '`') {
      return std::nullopt;
    } else if (c == '$' && starts_expansion(text, i)) {
      auto next = expand_variable(text, i, context, out, as_pattern);
      if (!next) return std::nullopt;
      i = *next;
    } else {
      literal(c);
      ++i;
    }
  }
  return out;
}

// The inside of double quotes as bash expands it: a backslash escapes only
// "$", "`", a double quote, a backslash and a newline, and stays before any
// other character ("\.." is three characters).
std::optional<std::string> double_quoted_text(std::string_view inner, const Context& context,
                                              bool as_pattern = false) {
  return expand_quoted_text(inner, "$`\"\\\n", context, as_pattern);
}

// A word or concatenation: "~" alone or before "/" is the home directory;
// otherwise words with "~" at the start or a "$" go through simple expansion.
std::optional<std::string> word_value(std::string_view t, const Context& context) {
  if (t == "~" || starts_with(t, "~/")) return context.home + std::string(t.substr(1));
  if (starts_with(t, "~") || t.find('$') != std::string_view::npos) {
    return expand_simple_vars(t, context);
  }
  return std::string(t);
}

// Single quotes keep their contents verbatim; double quotes expand them, and
// a failed expansion keeps the whole text with its quotes.
std::string quoted_value(std::string_view t, const Context& context) {
  if (t.size() < 2 || (t[0] != '\'' && t[0] != '"') || t.back() != t[0]) return std::string(t);
  std::string_view inner = t.substr(1, t.size() - 2);
  if (t[0] == '\'') return std::string(inner);
  return double_quoted_text(inner, context).value_or(std::string(t));
}

// How a word is used. A name must come out exactly as bash runs it. In an
// argument an unquoted glob or brace character stays in the text as written,
// so the path rules still see where the word points. A pattern is the
// argument in pattern form (shell_words.h), for the path rules.
enum class WordUse { kName, kArgument, kPattern };

// Text that was quoted, as the word use wants it.
std::string quoted_text(std::string_view text, WordUse use) {
  return use == WordUse::kPattern ? quote_pattern(text) : std::string(text);
}

// An unquoted word: backslash escapes resolved, a backslash-newline removed.
// With an unquoted glob character bash picks a name from the file system, and
// braces can expand it into several words, so such a name cannot be read.
std::optional<std::string> plain_word(std::string_view t, WordUse use) {
  if (!contains_any(t, use == WordUse::kName ? "\\*?[{" : "\\")) return std::string(t);
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\\') {
      if (i + 1 < t.size() && t[i + 1] != '\n') out += quoted_text(t.substr(i + 1, 1), use);
      ++i;
    } else if (use == WordUse::kName && (c == '*' || c == '?' || c == '[' || c == '{')) {
      return std::nullopt;
    } else {
      out += c;
    }
  }
  return out;
}

// A double-quoted piece: readable unless it holds a substitution or an
// expansion that cannot be resolved.
std::optional<std::string> double_quoted(TSNode node, std::string_view t, const Context& context,
                                         bool as_pattern) {
  for (TSNode child : children(node)) {
    std::string_view k = kind(child);
    if (k == "command_substitution" || k == "arithmetic_expansion") return std::nullopt;
  }
  if (t.size() < 2 || t.back() != '"') return std::nullopt;
  std::string_view inner = t.substr(1, t.size() - 2);
  return double_quoted_text(inner, context, as_pattern);
}

std::optional<std::string> word_piece(TSNode node, std::string_view text, const Context& context,
                                      WordUse use);

std::optional<std::string> concatenated(TSNode node, std::string_view text, const Context& context,
                                        WordUse use) {
  std::string out;
  for (TSNode child : children(node)) {
    auto piece = word_piece(child, text, context, use);
    if (!piece) return std::nullopt;
    out += *piece;
  }
  return out;
}

// One piece of a word, read as bash reads it. Anything whose value bash would
// only know at run time (substitutions, $'...' strings, unknown variables) is
// unreadable.
std::optional<std::string> word_piece(TSNode node, std::string_view text, const Context& context,
                                      WordUse use) {
  std::string_view k = kind(node);
  std::string_view t = node_text(node, text);
  if (k == "word") return plain_word(t, use);
  if (k == "raw_string") {
    if (t.size() < 2 || t.back() != '\'') return std::nullopt;
    return quoted_text(t.substr(1, t.size() - 2), use);
  }
  if (k == "string") {
    if (use == WordUse::kPattern) return double_quoted(node, t, context, true);
    auto value = double_quoted(node, t, context, false);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  if (k == "concatenation") return concatenated(node, text, context, use);
  if (k == "number") return std::string(t);
  if (k == "brace_expression" && use != WordUse::kName) return std::string(t);  // {1..3}
  if (is_expansion(k)) {
    std::string_view name = expansion_name(t);
    if (name.find_first_of(":#%/[") != std::string_view::npos) return std::nullopt;
    if (auto glob = resolve_glob(name, context)) {  // one name the glob matches
      if (use == WordUse::kName) return std::nullopt;
      return use == WordUse::kPattern ? std::string(*glob) : unquote_pattern(*glob);
    }
    auto value = resolve_var(name, context);
    if (!value) return std::nullopt;
    return quoted_text(*value, use);  // a value is not brace-expanded
  }
  return std::nullopt;
}

// Whether bash replaces the word's leading "~" by the home directory: only
// when it is unquoted and either is the whole word or is followed by an
// unquoted "/".
bool has_home_tilde(TSNode word, std::string_view text) {
  if (kind(word) == "concatenation") {
    auto first = first_child(word);
    if (!first || kind(*first) != "word") return false;
    return starts_with(node_text(*first, text), "~/");
  }
  std::string_view t = node_text(word, text);
  return kind(word) == "word" && (t == "~" || starts_with(t, "~/"));
}

// An argument word read as bash reads it. A "~" that bash leaves alone (quoted,
// escaped, or not followed by an unquoted "/") is a name like any other, so it
// is kept from the path rules' home directory by a leading "./"; in a pattern
// it is quoted, and the path rules expand an unquoted one after the braces.
// A word that cannot be read exactly is taken by the rules for words as
// written.
std::string argument_word(TSNode node, std::string_view text, const Context& context, WordUse use) {
  std::string_view t = node_text(node, text);
  auto value = word_piece(node, text, context, use);
  if (!value) {
    if (kind(node) == "string" || kind(node) == "raw_string") return quoted_value(t, context);
    return word_value(t, context).value_or(std::string(t));
  }
  if (use == WordUse::kPattern) return std::move(*value);
  if (*value != "~" && !starts_with(*value, "~/")) return std::move(*value);
  if (has_home_tilde(node, text)) return context.home + value->substr(1);
  return "./" + *value;
}

// The grammar reads the "0" of "0<" or "0>" as a word of the command ("bash
// 0< <(x)", "0<f rm x"); bash reads digits that touch a redirect operator as
// that redirect's descriptor, never as a word.
bool is_split_descriptor(TSNode node, std::string_view text) {
  if (kind(node) != "number") return false;
  std::string_view t = node_text(node, text);
  size_t end = ts_node_end_byte(node);
  return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos &&
         end < text.size() && (text[end] == '<' || text[end] == '>');
}

enum class NameReading { kNoName, kRead, kUnreadable };

// A word in the name's place. A name that is a variable alone is looked up in
// the context's vars only.
NameReading read_name(TSNode word, std::string_view text, const Context& context,
                      std::optional<std::string>& name) {
  if (is_expansion(kind(word))) {
    auto it = context.vars.find(std::string(expansion_name(node_text(word, text))));
    if (it == context.vars.end()) return NameReading::kUnreadable;
    name = it->second;
    return NameReading::kRead;
  }
  name = word_piece(word, text, context, WordUse::kName);
  return name ? NameReading::kRead : NameReading::kUnreadable;
}

// The "command_name" node. When it holds a redirect's descriptor, the name is
// the next plain word.
NameReading read_command_name(TSNode node, std::string_view text, const Context& context,
                              std::optional<std::string>& name) {
  auto first = first_child(node);
  if (!first || is_split_descriptor(*first, text)) return NameReading::kNoName;
  return read_name(*first, text, context, name);
}

// The value, or the pattern, of one argument word. Substitutions, numbers and
// everything else that is not a word stay as written; a process substitution
// names a pipe, which is no path to expand.
std::optional<std::string> read_word(TSNode node, std::string_view text, const Context& context,
                                     WordUse use) {
  std::string_view k = kind(node);
  std::string_view t = node_text(node, text);
  // The usual word: nothing in it to take apart or expand.
  if (k == "word" && !t.starts_with("~") && !contains_any(t, "\\$")) return std::string(t);
  if (k == "word" || k == "concatenation" || k == "string" || k == "raw_string") {
    return argument_word(node, text, context, use);
  }
  if (is_expansion(k)) return word_piece(node, text, context, use).value_or(std::string(t));
  if (!ts_node_is_named(node) || t.empty()) return std::nullopt;
  if (k == "process_substitution") return quoted_text(t, use);
  return std::string(t);
}

// Whether bash may make several words of the argument by brace expansion:
// only unquoted braces expand, so only in a plain word or a concatenation.
bool may_expand_braces(TSNode node, std::string_view text) {
  std::string_view k = kind(node);
  return (k == "word" || k == "concatenation" || k == "brace_expression") &&
         node_text(node, text).find('{') != std::string_view::npos;
}

// One word of a brace expansion as an argument: quotes gone, a leading "~"
// alone or before "/" is the home directory (tilde expansion follows brace
// expansion), and any other leading "~" is kept from it by "./" as in
// argument_word.
std::string argument_from_pattern(std::string_view pattern, const Context& context) {
  if (pattern == "~" || starts_with(pattern, "~/")) {
    return context.home + unquote_pattern(pattern.substr(1));
  }
  std::string value = unquote_pattern(pattern);
  return starts_with(value, "~") ? "./" + value : value;
}

// Appends the words that brace expansion makes of the argument, each with its
// pattern; false when it makes the argument's one word only, or more words
// than are judged (then the argument stays whole and cannot be judged).
bool append_brace_words(TSNode node, std::string_view text, const Context& context,
                        CommandParts& parts, size_t* words_left) {
  std::string pattern = read_word(node, text, context, WordUse::kPattern).value_or("");
  size_t limit = words_left ? std::min(kMaxBraceWords, *words_left) : kMaxBraceWords;
  auto words = expand_braces(pattern, limit);
  if (!words) parts.unjudged_words = true;
  if (!words || (words->size() == 1 && words->front() == pattern)) return false;
  if (words_left) *words_left -= words->size();
  for (const std::string& word : *words) {
    parts.args.push_back(argument_from_pattern(word, context));
    parts.arg_sources.push_back({node, quote_braces(word)});
  }
  return true;
}

void append_argument(TSNode node, std::string_view text, const Context& context,
                     CommandParts& parts, size_t* words_left) {
  auto value = read_word(node, text, context, WordUse::kArgument);
  if (!value) return;
  if (may_expand_braces(node, text) && append_brace_words(node, text, context, parts, words_left)) {
    return;
  }
  parts.args.push_back(std::move(*value));
  parts.arg_sources.push_back({node, std::nullopt});
}

// One word of the command: while no name has been read, the first word is the
// name; every other word is an argument. False when that name cannot be read.
bool add_word(TSNode word, std::string_view text, const Context& context, bool& name_open,
              CommandParts& parts, size_t* words_left) {
  if (name_open && !parts.name && ts_node_is_named(word)) {
    name_open = false;
    return read_name(word, text, context, parts.name) != NameReading::kUnreadable;
  }
  append_argument(word, text, context, parts, words_left);
  return true;
}

}  // namespace

std::optional<std::string> expand_simple_vars(std::string_view text, const Context& context) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 < text.size()) out += text[i + 1];
      i += 2;
      continue;
    }
    if (c != '$') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    bool braced = text[i + 1] == '{';
    size_t name_start = i + (braced ? 2 : 1);
    size_t length = variable_name_length(text, name_start);
    size_t end = name_start + length;
    if (braced) {
      if (end >= text.size() || text[end] != '}') return std::nullopt;
      ++end;
    }
    if (length == 0) return std::nullopt;
    auto value = resolve_var(text.substr(name_start, length), context);
    if (!value) return std::nullopt;
    out += *value;
    i = end;
  }
  return out;
}

std::optional<std::string> read_herestring_text(TSNode word, std::string_view text,
                                                const Context& context) {
  auto value = word_piece(word, text, context, WordUse::kArgument);
  if (value && has_home_tilde(word, text)) return context.home + value->substr(1);
  return value;
}

std::optional<std::string> expand_heredoc_body(std::string_view body, const Context& context) {
  return expand_quoted_text(body, "$`\\\n", context);
}

std::optional<std::string> read_argument(TSNode node, std::string_view text,
                                         const Context& context) {
  return read_word(node, text, context, WordUse::kArgument);
}

std::optional<std::string> read_argument_pattern(TSNode node, std::string_view text,
                                                 const Context& context) {
  return read_word(node, text, context, WordUse::kPattern);
}

std::vector<std::string> argument_patterns(std::span<const ArgumentSource> sources,
                                           std::string_view text, const Context& context) {
  std::vector<std::string> patterns;
  patterns.reserve(sources.size());
  for (const ArgumentSource& source : sources) {
    if (source.pattern) {
      patterns.push_back(*source.pattern);
    } else {
      patterns.push_back(read_word(source.node, text, context, WordUse::kPattern).value_or(""));
    }
  }
  return patterns;
}

bool reads_as_command_name(const ArgumentSource& source, std::string_view text,
                           const Context& context) {
  if (source.pattern) {  // one word of a brace expansion: its braces are gone
    return word_piece(source.node, text, context, WordUse::kArgument) &&
           !has_unquoted(*source.pattern, "*?[");
  }
  std::optional<std::string> name;
  return read_name(source.node, text, context, name) == NameReading::kRead;
}

CommandParts extract_command_parts(TSNode command, std::string_view text, const Context& context,
                                   std::span<const TSNode> attached_words,
                                   size_t* brace_words_left) {
  CommandParts parts;
  parts.args.reserve(ts_node_child_count(command) + attached_words.size());
  parts.arg_sources.reserve(parts.args.capacity());
  bool name_open = true;
  for (TSNode child : children(command)) {
    std::string_view k = kind(child);
    if (k == "command_name") {
      if (read_command_name(child, text, context, parts.name) == NameReading::kUnreadable) {
        return {};
      }
    } else if (k == "variable_assignment") {
      parts.assignments.push_back(child);  // the command's environment, no argument
    } else if (is_redirect(k) || is_split_descriptor(child, text)) {
      if (k == "file_redirect") parts.file_redirects.push_back(child);
    } else if (!add_word(child, text, context, name_open, parts, brace_words_left)) {
      return {};
    }
  }
  for (TSNode word : attached_words) {
    if (!add_word(word, text, context, name_open, parts, brace_words_left)) return {};
  }
  return parts;
}

}  // namespace ostrel_core
