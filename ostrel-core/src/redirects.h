// Redirections: what a file or here-string redirect does to its target, and
// the words bash gives to a command although the grammar hangs them on one of
// its redirects.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string_view>
#include <vector>

#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"

namespace ostrel_core {

// The named children of a file or here-string redirect that follow its
// operator: the first is the target, further ones belong to the command.
std::vector<TSNode> redirect_destinations(TSNode redirect);

// Whether a command substitution stands anywhere in the word.
bool holds_command_substitution(TSNode word);

// "< <(...)" and "<<< "$(...)"": standard input filled with what another
// command writes.
bool feeds_stdin_from_command(TSNode redirect, std::string_view text);

// The words bash gives to the command although the grammar hangs them on a
// redirect: destinations after the first, and a here-document's arguments.
void collect_attached_words(TSNode redirect, std::vector<TSNode>& words);

// What a statement's redirects apply to: its body, or the last stage of a body
// pipeline.
std::optional<TSNode> redirected_body(TSNode statement);

// The command that receives a redirect's attached words: the redirected body
// when it is a command.
std::optional<TSNode> attached_words_target(TSNode statement);

}  // namespace ostrel_core
