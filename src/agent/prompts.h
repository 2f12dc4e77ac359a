// The system prompts the agent puts at the head of a conversation.
#pragma once

#include <string_view>

namespace agent {

extern const std::string_view CODING_PROMPT;    // ordinary coding work
extern const std::string_view PLAYBOOK_PROMPT;  // the network-debug playbook

}  // namespace agent
