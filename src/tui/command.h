// What the terminal front end asks of the agent task in interactive mode.
#pragma once

#include <stop_token>
#include <string>
#include <variant>

namespace tui {

namespace command {
struct UserMessage {
  std::string text;          // the trimmed line the user typed
  std::stop_token cancel{};  // the user cancelled the turn
};
struct Clear {};
struct Quit {};
}  // namespace command

using TuiCommand = std::variant<command::UserMessage, command::Clear, command::Quit>;

}  // namespace tui
