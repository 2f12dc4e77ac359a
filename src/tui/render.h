// Showing agent events: as text for a person at a terminal (answer text
// indented, reasoning dimmed, tool calls and their output, warnings in
// yellow; what came from outside made harmless and cut to a size the screen
// can take), or as one JSON object per line for another program.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "agent/events.h"

namespace tui {

// Which block is open on the screen, and how much of it was shown; a fresh
// state at the start of a turn.
struct RenderState {
  bool in_thinking = false;
  bool in_text = false;
  size_t block_bytes = 0;  // of the open block's text, shown so far
  bool block_cut = false;  // the open block reached its limit; the rest is not shown
};

// True when NO_COLOR is set to valid text (any value, empty too): no escape sequences then.
bool no_color();

// "⚠ " and the message, made harmless, in yellow unless NO_COLOR, with a line break.
std::string warning_line(std::string_view message);

// Writes the event as text; true when it was Done.
bool print_event(agent::AgentEvent event, RenderState& state, std::ostream& out);
bool print_event(agent::AgentEvent event, RenderState& state);

// Writes the event as one JSON line and flushes; true when it was Done.
bool json_event(agent::AgentEvent event, std::ostream& out);
bool json_event(agent::AgentEvent event);

// The "hw_info" line heading a JSON run.
void json_hw_info(std::string_view chip, std::string_view gpu_layers, double ram_used_gb,
                  double ram_total_gb, std::ostream& out);
void json_hw_info(std::string_view chip, std::string_view gpu_layers, double ram_used_gb,
                  double ram_total_gb);

// The "sandbox" line: whether shell commands are confined, and the start-up
// line that says how.
void json_sandbox(bool confined, std::string_view message, std::ostream& out);
void json_sandbox(bool confined, std::string_view message);

}  // namespace tui
