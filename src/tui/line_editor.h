// The small line editor of interactive mode: one line typed in raw mode, with
// Backspace, Left and Right, UTF-8 characters, Ctrl-C to quit and Ctrl-Z to
// suspend. Every other key is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tui/terminal.h"

namespace tui {

// "\n> " with the ">" in bold unless NO_COLOR is set.
void print_prompt(Terminal& terminal);

// The typed line (untrimmed), or nothing after Ctrl-C or when raw mode is unavailable.
std::optional<std::string> read_input(Terminal& terminal);

// Redraws the prompt line with the text and puts the cursor at the byte offset.
void redraw_input_line(Terminal& terminal, std::string_view text, size_t cursor);

}  // namespace tui
