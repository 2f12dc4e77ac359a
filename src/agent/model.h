// What the agent asks of a language model: one call that sends the whole
// conversation with the tool catalogue and streams the answer back. The
// chat-completion client over HTTP is the real model; tests script their own.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"
#include "llm/client.h"
#include "llm/message.h"
#include "llm/stream.h"

namespace agent {

class Model {
 public:
  virtual ~Model() = default;
  // The assistant's answer, with its answer and reasoning text reported
  // through `on_event` while it arrives. A stop request abandons the call.
  virtual Result<llm::Message> complete(const std::vector<llm::Message>& messages,
                                        const nlohmann::json& tools,
                                        const llm::StreamCallback& on_event,
                                        std::stop_token stop) = 0;
};

// Where the model is served: "{base_url}/v1/chat/completions", asked for `model_name`.
struct ModelEndpoint {
  std::string base_url;
  std::string model_name = "local";
  llm::ClientSettings client;  // limits, and the API key for a remote server
};

// The chat-completion client for an endpoint.
std::unique_ptr<Model> connect(const ModelEndpoint& endpoint);

}  // namespace agent
