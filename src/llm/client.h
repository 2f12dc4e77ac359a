// The chat-completion client: sends the whole conversation and the tool
// catalogue to "{base_url}/v1/chat/completions" and reads the streamed answer.
// The same client serves a local llama-server and a remote OpenAI-compatible
// server. What it accepts and how long it waits are bounded by ClientSettings,
// and a stop request ends any wait at once. A key in the settings goes with
// every request; start-up puts one there only for a remote server. Assistant
// messages go with their reasoning until a server refuses it; that request is
// sent again without it, the one retry the client makes, and the server never
// gets reasoning again.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"
#include "llm/api_key.h"
#include "llm/limits.h"
#include "llm/message.h"
#include "llm/stream.h"

namespace llm {

struct ClientSettings {
  TimeLimits time;
  StreamLimits stream;
  std::optional<ApiKey> api_key;  // sent with every request when present
};

class LlmClient {
 public:
  LlmClient(std::string base_url, std::string model_name, ClientSettings settings = {});
  ~LlmClient();
  LlmClient(LlmClient&&) noexcept;
  LlmClient& operator=(LlmClient&&) noexcept;

  // Sends the conversation and reports answer and reasoning text through
  // `on_event` while it streams in. A stop request abandons the transfer.
  Result<Message> chat_completion(const std::vector<Message>& messages, const nlohmann::json& tools,
                                  const StreamCallback& on_event, std::stop_token stop = {});

 private:
  Result<Message> exchange(const std::vector<Message>& messages, const nlohmann::json& tools,
                           const StreamCallback& on_event, std::stop_token stop);
  // The request body, exactly as it is sent.
  std::string request_body(const std::vector<Message>& messages, const nlohmann::json& tools) const;
  bool sends_reasoning(const std::vector<Message>& messages) const;

  std::string base_url_;
  std::string model_name_;
  ClientSettings settings_;
  bool reasoning_accepted_ = true;  // until the server refuses it
  struct Transport;
  std::unique_ptr<Transport> transport_;  // keeps connections open between calls
};

// "404 Not Found": the status and its standard reason phrase.
std::string status_line(long status);

}  // namespace llm
