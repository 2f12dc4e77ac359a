// Showing one turn of the conversation while it runs: the agent's events are
// rendered as they come, questions about commands are asked, and the keys
// are watched meanwhile. Ctrl-C or Escape cancels the turn; Ctrl-Z suspends
// the program; every other key is kept for the prompt that follows.
#pragma once

#include <stop_token>

#include "agent/events.h"
#include "channel.h"
#include "tui/keyboard.h"

namespace tui {

enum class TurnEnd {
  Done,       // the turn's Done arrived
  Cancelled,  // the user cancelled it, and its Done arrived
  AgentGone,  // the agent task ended without a Done
};

// Shows the turn until its Done. Cancelling requests `cancel`; what the turn
// still sends after that is not shown.
TurnEnd show_turn(Receiver<agent::AgentEvent>& events, Keyboard& keyboard,
                  std::stop_source& cancel);

}  // namespace tui
