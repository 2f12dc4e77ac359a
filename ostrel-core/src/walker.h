// Turns the Bash syntax tree of one command text into a capability set: visits
// the tree by node kind, and for every simple command recovers its name and
// arguments, looks through wrappers, applies the command and file-argument
// rules, and judges redirections and pipelines.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"

namespace ostrel_core {

// The capabilities of the whole subtree; `text` is the command text that the
// node byte ranges index into. The parser, when given, parses the command
// texts found inside this one: the backtick commands that the grammar leaves
// as plain text in here-document bodies, and the program texts that shells
// read from here-strings and here-documents; without it they count as
// ExecDynamic.
CapabilitySet walk_node(TSNode node, std::string_view text, const Context& context,
                        TSParser* parser = nullptr);

// The node itself if it is a "command", else the first command found depth
// first among its children.
std::optional<TSNode> find_command_node(TSNode node);

// What one file or here-string redirect does to its target: write it, read
// it, or neither. Here-documents never read or write a file by themselves.
CapabilitySet classify_redirect(TSNode redirect, std::string_view text, const Context& context);

// Whether a shell invoked with these arguments reads its commands from
// standard input.
bool shell_reads_stdin(std::span<const std::string> args);

}  // namespace ostrel_core
