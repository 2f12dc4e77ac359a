/*
 * Adapts the HTTP chat-completion client to the agent's Model interface. `connect` builds a model
 * whose client is created once from the endpoint's base URL, model name and settings. Each
 * `complete` call passes its arguments to that client unchanged.
 */
#include "agent/model.h"

#include "llm/client.h"

namespace agent {
namespace {

class ChatCompletionModel : public Model {
 public:
  explicit ChatCompletionModel(const ModelEndpoint& endpoint)
      : client_(endpoint.base_url, endpoint.model_name, endpoint.client) {}

  Result<llm::Message> complete(const std::vector<llm::Message>& messages,
                                const nlohmann::json& tools, const llm::StreamCallback& on_event,
                                std::stop_token stop) override {
    return client_.chat_completion(messages, tools, on_event, std::move(stop));
  }

 private:
  llm::LlmClient client_;
};

}  // namespace

std::unique_ptr<Model> connect(const ModelEndpoint& endpoint) {
  return std::make_unique<ChatCompletionModel>(endpoint);
}

}  // namespace agent
