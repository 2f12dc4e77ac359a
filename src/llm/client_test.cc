// The chat-completion client over real HTTP against the stand-in server.
#include "llm/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "stand_in.h"

namespace llm {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

Result<Message> ask(LlmClient& client, const std::vector<Message>& messages,
                    std::vector<StreamEvent>* events = nullptr, json tools = json::array()) {
  return client.chat_completion(messages, tools, [&](const StreamEvent& e) {
    if (events) events->push_back(e);
  });
}

std::vector<Message> hi() {
  return {Message::user("hi")};
}

}  // namespace

TEST(LlmClientTest, RequestBodyIsExactAndHeadersAreOnlyOurs) {
  StandIn server(json::parse(R"({"responses": [{"text": "ok"}, {"text": "ok"}]})"));
  LlmClient client(server.base_url(), "local");
  ASSERT_TRUE(ask(client, hi()).ok());
  Message assistant{"assistant",
                    {},
                    std::vector<ToolCall>{{"c1", "function", {"bash", "{\"command\": \"ls\"}"}}},
                    {}};
  std::vector<Message> convo = {Message::system("sys"), Message::user("hi"), assistant,
                                Message::tool("out", "c1")};
  json tools = json::array({{{"type", "function"}, {"function", {{"name", "ls"}}}}});
  ASSERT_TRUE(ask(client, convo, nullptr, tools).ok());

  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0],
            R"({"messages":[{"content":"hi","role":"user"}],"model":"local","stream":true,)"
            R"("temperature":0.1,"tool_choice":"auto","tools":[]})");
  EXPECT_EQ(
      bodies[1],
      R"({"messages":[{"content":"sys","role":"system"},{"content":"hi","role":"user"},)"
      R"({"role":"assistant","tool_calls":[{"function":{"arguments":"{\"command\": \"ls\"}",)"
      R"("name":"bash"},"id":"c1","type":"function"}]},)"
      R"({"content":"out","role":"tool","tool_call_id":"c1"}],"model":"local","stream":true,)"
      R"("temperature":0.1,"tool_choice":"auto","tools":[{"function":{"name":"ls"},"type":"function"}]})");
  json head = server.requests()[0];
  EXPECT_EQ(head["path"], "/v1/chat/completions");
  for (const auto& header : head["headers"]) {
    std::string name = header[0];
    EXPECT_TRUE(name == "Host" || name == "Accept" || name == "Content-Length" ||
                name == "Content-Type")
        << name;
    if (name == "Content-Type") {
      EXPECT_EQ(header[1], "application/json");
    }
  }
}

TEST(LlmClientTest, StreamsTextAsItArrives) {
  std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"Hello\"}}]}\n\n";
  json response = {{"raw", {line.substr(0, 40), line.substr(40), "data: [DONE]\n\n"}},
                   {"pause_ms", 400}};
  StandIn server(json{{"responses", json::array({response})}});
  LlmClient client(server.base_url(), "local");
  Clock::time_point token_at;
  auto start = Clock::now();
  auto result = client.chat_completion(hi(), json::array(), [&](const StreamEvent& e) {
    EXPECT_EQ(e.text, "Hello");
    token_at = Clock::now();
  });
  auto end = Clock::now();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().content, "Hello");
  EXPECT_GT(token_at - start, std::chrono::milliseconds(300));  // after the second piece
  EXPECT_GT(end - token_at, std::chrono::milliseconds(300));    // before the end marker
}

TEST(LlmClientTest, ToolCallsFromTheStandIn) {
  StandIn server(json::parse(R"({"responses": [{"text": "Running it.", "split": 7, "tool_calls": [
      {"name": "bash", "arguments": "{\"command\": \"ls -la\"}", "id": "x1"},
      {"name": "read_file", "arguments": "{\"path\": \"a.txt\",}"}]}]})"));
  LlmClient client(server.base_url(), "local");
  auto result = ask(client, hi());
  ASSERT_TRUE(result.ok());
  const Message& m = result.value();
  EXPECT_EQ(m.content, "Running it.");
  ASSERT_EQ(m.tool_calls->size(), 2u);
  EXPECT_EQ((*m.tool_calls)[0],
            (ToolCall{"x1", "function", {"bash", "{\"command\": \"ls -la\"}"}}));
  EXPECT_EQ((*m.tool_calls)[1].function.arguments, "{\"path\": \"a.txt\"}");
}

TEST(LlmClientTest, NonSuccessStatusesCarryStatusAndBody) {
  std::string json_body = R"({"error":{"code":500,"message":"boom","type":"server_error"}})";
  json responses = json::parse(R"([
      {"status": 404, "body": "not found"},
      {"status": 500, "body": "", "content_type": "application/json"},
      {"status": 503, "body": ""},
      {"status": 500, "body": "partial", "cut": 0},
      {"status": 400, "body": [99, 97, 102, 233], "content_type": "text/plain; charset=ISO-8859-1"}])");
  responses[1]["body"] = json_body;
  StandIn server(json{{"responses", responses}});
  LlmClient client(server.base_url(), "local");
  const char* expected[] = {
      "llama-server returned 404 Not Found: not found",
      "llama-server returned 500 Internal Server Error: "
      "{\"error\":{\"code\":500,\"message\":\"boom\","
      "\"type\":\"server_error\"}}",
      "llama-server returned 503 Service Unavailable: ",
      "llama-server returned 500 Internal Server Error: ",
      "llama-server returned 400 Bad Request: caf\xC3\xA9",
  };
  for (const char* text : expected) {
    auto result = ask(client, hi());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), text);
  }
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

TEST(LlmClientTest, TransportFailures) {
  LlmClient refused("http://127.0.0.1:9", "local");
  auto result = ask(refused, hi());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Failed to connect to llama-server");
  ASSERT_NE(result.error().cause(), nullptr);

  StandIn server(json::parse(R"({"responses": [
      {"drop": true},
      {"text": "one two three four five", "cut": 3},
      {"text": "half", "error_after": {"code": 500, "message": "context overflow"}}]})"));
  LlmClient client(server.base_url(), "local");
  auto dropped = ask(client, hi());
  EXPECT_EQ(dropped.error().message(), "Failed to connect to llama-server");
  std::vector<StreamEvent> events;
  auto cut = ask(client, hi(), &events);
  EXPECT_EQ(cut.error().message(), "Stream error");
  EXPECT_FALSE(events.empty());  // what arrived before the break was delivered
  auto reported = ask(client, hi());
  EXPECT_EQ(reported.error().report(), "Stream error\n\nCaused by:\n    context overflow");
}

TEST(LlmClientTest, StaleKeepAliveConnectionIsNotAFailure) {
  StandIn server(
      json::parse(R"({"keepalive_s": 1, "responses": [{"text": "one"}, {"text": "two"}]})"));
  LlmClient client(server.base_url(), "local");
  ASSERT_TRUE(ask(client, hi()).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // the server hangs up meanwhile
  auto second = ask(client, hi());
  ASSERT_TRUE(second.ok()) << second.error().report();
  EXPECT_EQ(second.value().content, "two");
}

TEST(LlmClientTest, StopRequestAbandonsTheRequest) {
  StandIn server(json::parse(R"({"responses": [{"text": "late", "delay_ms": 20000}]})"));
  LlmClient client(server.base_url(), "local");
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto start = Clock::now();
  auto result = client.chat_completion(
      hi(), json::array(), [](const StreamEvent&) {}, stop.get_token());
  EXPECT_FALSE(result.ok());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace llm
