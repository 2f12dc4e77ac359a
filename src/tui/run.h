// The user's side of interactive mode: greet, show a prompt, read a line,
// handle "/help" and "/clear", send everything else to the agent task and
// show that turn's events until its Done.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "agent/events.h"
#include "channel.h"
#include "error.h"
#include "tui/command.h"
#include "tui/history.h"
#include "tui/terminal.h"

namespace tui {

namespace input {
struct Submit {
  std::string text;
  bool operator==(const Submit&) const = default;
};
struct Clear {
  bool operator==(const Clear&) const = default;
};
struct Help {
  bool operator==(const Help&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
}  // namespace input

using InputAction = std::variant<input::Submit, input::Clear, input::Help, input::Quit>;

// What a typed line means; nothing for a blank line.
std::optional<InputAction> parse_input(const std::optional<std::string>& line);

// The messages typed are read with `terminal` and added to `history`.
Status run(Receiver<agent::AgentEvent> events, Sender<TuiCommand> commands,
           const std::string& display_name, Terminal& terminal, History& history);

}  // namespace tui
