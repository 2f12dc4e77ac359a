// The conversation record the agent keeps and its JSON form on the wire. A
// field that is absent is left out of the JSON object, never written as null;
// tool-call arguments always travel as a JSON string holding the object text.
// An assistant message may keep the reasoning the model produced before it,
// sent back as "reasoning_content" so the server renders it as generated.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace llm {

struct FunctionCall {
  std::string name;
  std::string arguments;  // the text of a JSON object, as the model wrote it (after repair)

  bool operator==(const FunctionCall&) const = default;
};

struct ToolCall {
  std::string id;
  std::string type = "function";
  FunctionCall function;

  bool operator==(const ToolCall&) const = default;
};

struct Message {
  std::string role;
  std::optional<std::string> content;
  std::optional<std::vector<ToolCall>> tool_calls;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> reasoning_content;

  static Message system(std::string text);
  static Message user(std::string text);
  static Message tool(std::string text, std::string call_id);

  bool operator==(const Message&) const = default;
};

nlohmann::json to_json(const ToolCall& call);
// The message on the wire; its reasoning only when `with_reasoning`.
nlohmann::json to_json(const Message& message, bool with_reasoning = true);

// The conversation on the wire. User messages in a row (a turn that got no
// answer, then the next one) go as one, their texts a blank line apart: some
// models' chat templates refuse a conversation whose roles do not alternate.
nlohmann::json to_wire(const std::vector<Message>& messages, bool with_reasoning = true);

}  // namespace llm
