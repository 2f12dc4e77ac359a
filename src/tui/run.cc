#include "tui/run.h"

#include <fmt/format.h>

#include <future>

#include "tui/line_editor.h"
#include "tui/render.h"
#include "tui/turn_view.h"
#include "utf8.h"

namespace tui {
namespace {

const char* const kHelp =
    "Commands:\n  /help  → Show this help\n  /clear → Clear conversation\n  Ctrl-C → Quit";

// Reads one line on a worker thread, as the editor blocks.
Result<std::optional<std::string>> read_line_on_worker(Keyboard& keyboard, History& history) {
  try {
    return std::async(std::launch::async, [&] { return read_input(keyboard, history); }).get();
  } catch (const std::exception& e) {
    return Error(e.what()).context("The line editor failed");
  }
}

// A message of several lines, each line after the first under the first.
std::string echo_lines(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += "       ";
  }
  return out;
}

// The agent task has ended while the session goes on: nothing can answer
// any more, so the session ends with what the user is told.
Error agent_gone(Terminal& terminal) {
  terminal.write(warning_line("The agent has stopped; the session ends."));
  return Error("The agent stopped");
}

// Sends the message and shows its turn; false when the agent task has ended.
bool take_turn(const std::string& text, Receiver<agent::AgentEvent>& events,
               Sender<TuiCommand>& commands, Keyboard& keyboard) {
  std::stop_source cancel;
  if (!commands.send(command::UserMessage{text, cancel.get_token()})) return false;
  return show_turn(events, keyboard, cancel) != TurnEnd::AgentGone;
}

}  // namespace

std::optional<InputAction> parse_input(const std::optional<std::string>& line) {
  if (!line) return input::Quit{};
  std::string_view text = utf8::trim(*line);
  if (text.empty()) return std::nullopt;
  if (text == "/help") return input::Help{};
  if (text == "/clear") return input::Clear{};
  return input::Submit{std::string(text)};
}

Status run(Receiver<agent::AgentEvent> events, Sender<TuiCommand> commands,
           const std::string& display_name, Terminal& terminal, History& history) {
  terminal.write(
      fmt::format("Working in {}. Ask me to read, write, or edit code.\n", display_name));
  Keyboard keyboard(terminal);
  for (;;) {
    print_prompt(terminal);
    auto line = TRY(read_line_on_worker(keyboard, history));
    auto action = parse_input(line);
    if (!action) continue;
    if (std::holds_alternative<input::Help>(*action)) {
      terminal.write(std::string(kHelp) + "\n");
    } else if (std::holds_alternative<input::Clear>(*action)) {
      if (!commands.send(command::Clear{})) return agent_gone(terminal);
      terminal.write("Conversation cleared.\n");
    } else if (std::holds_alternative<input::Quit>(*action)) {
      // The agent may have ended already; we are leaving either way.
      [[maybe_unused]] bool told = commands.send(command::Quit{});
      return {};
    } else {
      const std::string& text = std::get<input::Submit>(*action).text;
      terminal.write(fmt::format("\n  You: {}\n", echo_lines(text)));
      if (!take_turn(text, events, commands, keyboard)) return agent_gone(terminal);
    }
  }
}

}  // namespace tui
