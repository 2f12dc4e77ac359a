/*
 * Builds messages and turns them into the chat JSON a server takes; to_wire calls to_json for each
 * message unless a user message is folded into the one before it.
 */
#include "llm/message.h"

namespace llm {

Message Message::system(std::string text) {
  return {"system", std::move(text), {}, {}, {}};
}
Message Message::user(std::string text) {
  return {"user", std::move(text), {}, {}, {}};
}
Message Message::tool(std::string text, std::string call_id) {
  return {"tool", std::move(text), {}, std::move(call_id), {}};
}

nlohmann::json to_json(const ToolCall& call) {
  return {{"id", call.id},
          {"type", call.type},
          {"function", {{"name", call.function.name}, {"arguments", call.function.arguments}}}};
}

// Fields go out only when present, so an assistant message with tool calls and no text carries no
// content member.
nlohmann::json to_json(const Message& message, bool with_reasoning) {
  nlohmann::json j = {{"role", message.role}};
  if (message.content) j["content"] = *message.content;
  if (message.tool_calls) {
    nlohmann::json calls = nlohmann::json::array();
    for (const ToolCall& call : *message.tool_calls) calls.push_back(to_json(call));
    j["tool_calls"] = std::move(calls);
  }
  if (message.tool_call_id) j["tool_call_id"] = *message.tool_call_id;
  if (with_reasoning && message.reasoning_content) {
    j["reasoning_content"] = *message.reasoning_content;
  }
  return j;
}

nlohmann::json to_wire(const std::vector<Message>& messages, bool with_reasoning) {
  nlohmann::json wire = nlohmann::json::array();
  for (const Message& m : messages) {
    // Folds only onto a previous user entry whose content is a string: user "a" then user "b"
    // become one entry "a\n\nb". A user message without content starts an entry of its own.
    bool joins_previous = m.role == "user" && m.content && !wire.empty() &&
                          wire.back()["role"] == "user" && wire.back()["content"].is_string();
    if (joins_previous) {
      wire.back()["content"] = wire.back()["content"].get<std::string>() + "\n\n" + *m.content;
    } else {
      wire.push_back(to_json(m, with_reasoning));
    }
  }
  return wire;
}

}  // namespace llm
