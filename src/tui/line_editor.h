// The line editor of interactive mode: a message typed in raw mode, on one
// line or several, with the editing keys of a shell prompt, earlier messages
// on Up and Down, bracketed paste, Ctrl-C to quit and Ctrl-Z to suspend. Which
// key does what is one table in line_editor.cc.
#pragma once

#include <optional>
#include <string>

#include "tui/history.h"
#include "tui/keyboard.h"
#include "tui/terminal.h"

namespace tui {

// "\n> " with the ">" in bold unless NO_COLOR is set.
void print_prompt(Terminal& terminal);

// The typed message (untrimmed, lines joined with "\n"), which is also added
// to the history; nothing after Ctrl-C or when raw mode is unavailable. Keys
// typed ahead and kept by the keyboard come first.
std::optional<std::string> read_input(Keyboard& keyboard, History& history);

}  // namespace tui
