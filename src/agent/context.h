// Keeping the conversation within the model's context window: tool results
// are shortened before they enter it, long results of older turns shrink to a
// note, the estimated size is checked against the window, and a conversation
// the server refused as too large is shrunk before the request is sent again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "llm/message.h"

namespace agent {

// A tool result as it enters the conversation: at most 100 lines and 8000 bytes.
std::string truncate_for_context(std::string_view text);

// Rewrites long tool results of older messages (all but the system message
// and the last six) into a one-line note.
void summarize_old_turns(std::vector<llm::Message>& messages);

// The bytes/4 token estimate of a conversation.
uint64_t estimate_tokens(const std::vector<llm::Message>& messages);

// What shrinking a conversation took out of it.
struct Shrinking {
  size_t stubbed_results = 0;    // tool results cut to a one-line stub
  size_t dropped_exchanges = 0;  // earliest exchanges dropped whole
  size_t dropped_messages = 0;   // the messages those exchanges held

  bool any() const { return stubbed_results + dropped_messages > 0; }
};

// Shrinks a conversation the server refused as too large, aiming at an
// estimate within `budget` tokens. First every tool result but those that
// answer the last assistant message becomes a one-line stub; then, while the
// estimate is over the budget, whole exchanges before the current turn go,
// oldest first. The system message, the current turn from its user message at
// `turn_start` (moved down by what is dropped) and every tool call with its
// result stay, in their order.
Shrinking shrink_to_fit(std::vector<llm::Message>& messages, size_t& turn_start, uint64_t budget);

// Cuts every tool result to its stub; how many were cut.
size_t stub_all_tool_results(std::vector<llm::Message>& messages);

// The warning that says what shrinking took out, before the retry.
std::string shrinking_notice(const Shrinking& shrinking);

}  // namespace agent
