// Recovers the name and argument words of one simple command from its syntax
// node, expanding the home directory and known variables where it can.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_core/context.h"

namespace ostrel_core {

// Where one argument came from, to read it in pattern form for the path rules
// (argument_patterns): the syntax node it was read from (valid while the tree
// lives) and, for a word that brace expansion made, its pattern.
struct ArgumentSource {
  TSNode node;
  std::optional<std::string> pattern;
};

struct CommandParts {
  // The command name as bash reads it; absent when it cannot be read exactly.
  std::optional<std::string> name;
  // The argument words in order, as bash passes them: brace-expanded, and each
  // expanded where possible, else as written.
  std::vector<std::string> args;
  // One for each argument.
  std::vector<ArgumentSource> arg_sources;
  // Some argument expands into more words than are judged (kMaxBraceWords);
  // it stays one word as written.
  bool unjudged_words = false;
  // The assignments before the name (the command's environment) and the
  // command's file redirects, as met on the way.
  std::vector<TSNode> assignments;
  std::vector<TSNode> file_redirects;
};

// The text with backslash escapes resolved and $NAME / ${NAME} replaced
// (HOME by the context's home, other names from vars); nothing when some
// "$" cannot be expanded that way.
std::optional<std::string> expand_simple_vars(std::string_view text, const Context& context);

// The text a here-string gives its command: the word with a leading "~" and
// variables expanded and quotes removed, but no braces or globs expanded;
// nothing when it cannot be known from the command text.
std::optional<std::string> read_herestring_text(TSNode word, std::string_view text,
                                                const Context& context);

// The body of a here-document with an unquoted delimiter as bash expands it:
// a backslash escapes only "$", "`", "\" and a newline (which vanishes with
// it), variables are expanded; nothing when the body holds a substitution or a
// variable that cannot be expanded.
std::optional<std::string> expand_heredoc_body(std::string_view body, const Context& context);

// The value an argument word stands for, with quotes removed and backslash
// escapes resolved as bash does; nothing for children that are not words
// (anonymous tokens, empty nodes).
std::optional<std::string> read_argument(TSNode node, std::string_view text,
                                         const Context& context);

// The same word in pattern form; nothing exactly where read_argument gives
// nothing.
std::optional<std::string> read_argument_pattern(TSNode node, std::string_view text,
                                                 const Context& context);

// The arguments in pattern form (shell_words.h), for the path rules: what
// was quoted stays quoted, so brace expansion, "~" and globs apply only where
// bash applies them; the braces of words that brace expansion made are quoted.
std::vector<std::string> argument_patterns(std::span<const ArgumentSource> sources,
                                           std::string_view text, const Context& context);

// Whether bash would run the argument, as a command name, under a name read
// exactly from the text, as for the name of a plain command: false when it
// holds a substitution, an ANSI-C string, a variable that cannot be resolved
// or an unquoted glob character.
bool reads_as_command_name(const ArgumentSource& source, std::string_view text,
                           const Context& context);

// The parts of a "command" node. `attached_words` are words that the grammar
// hung on a redirect of this command but that bash passes to it as further
// arguments; they follow the command's own words. Assignments written before
// the name are the command's environment and not among its arguments.
// Arguments are brace-expanded as bash expands them, so the rules see the
// words bash passes.
// `brace_words_left`, when given, bounds how many words brace expansion may
// make in all, across the commands it is given to; it is counted down.
CommandParts extract_command_parts(TSNode command, std::string_view text, const Context& context,
                                   std::span<const TSNode> attached_words = {},
                                   size_t* brace_words_left = nullptr);

}  // namespace ostrel_core
