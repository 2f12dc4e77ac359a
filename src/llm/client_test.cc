// The chat-completion client over real HTTP against the stand-in server.
#include "llm/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "stand_in.h"

namespace llm {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Runs one chat_completion with no tools unless some are given. When `events` is non-null, every
// streamed event is appended, so a test can check what arrived before a failure. With nullptr the
// events are dropped.
Result<Message> ask(LlmClient& client, const std::vector<Message>& messages,
                    std::vector<StreamEvent>* events = nullptr, json tools = json::array()) {
  return client.chat_completion(messages, tools, [&](const StreamEvent& e) {
    if (events) events->push_back(e);
  });
}

// A one-message conversation for tests where the words sent do not matter.
std::vector<Message> hi() {
  return {Message::user("hi")};
}

}  // namespace

// Each body is compared byte for byte. The expectations therefore fix key order (alphabetical),
// the lack of spaces, "stream": true, "temperature": 0.1 and "tool_choice": "auto". Changing any
// of them breaks this test.
TEST(LlmClientTest, RequestBodyIsExactAndHeadersAreOnlyOurs) {
  StandIn server(json::parse(R"({"responses": [{"text": "ok"}, {"text": "ok"}]})"));
  LlmClient client(server.base_url(), "local");
  ASSERT_TRUE(ask(client, hi()).ok());
  // Its content is left empty, and the expected body shows no "content" member for this message,
  // only its tool_calls.
  Message assistant{"assistant",
                    {},
                    std::vector<ToolCall>{{"c1", "function", {"bash", "{\"command\": \"ls\"}"}}},
                    {},
                    {}};
  // The first turn got no answer: its message and the next go as one.
  std::vector<Message> convo = {Message::system("sys"), Message::user("h"), Message::user("i"),
                                assistant, Message::tool("out", "c1")};
  // The catalogue is passed through as given, with members reordered alphabetically like the rest
  // of the body.
  json tools = json::array({{{"type", "function"}, {"function", {{"name", "ls"}}}}});
  ASSERT_TRUE(ask(client, convo, nullptr, tools).ok());

  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0],
            R"({"messages":[{"content":"hi","role":"user"}],"model":"local","stream":true,)"
            R"("temperature":0.1,"tool_choice":"auto","tools":[]})");
  // The consecutive user messages "h" and "i" are expected as one message "h\n\ni", joined by a
  // blank line. The tool result keeps its tool_call_id.
  EXPECT_EQ(
      bodies[1],
      R"({"messages":[{"content":"sys","role":"system"},{"content":"h\n\ni","role":"user"},)"
      R"({"role":"assistant","tool_calls":[{"function":{"arguments":"{\"command\": \"ls\"}",)"
      R"("name":"bash"},"id":"c1","type":"function"}]},)"
      R"({"content":"out","role":"tool","tool_call_id":"c1"}],"model":"local","stream":true,)"
      R"("temperature":0.1,"tool_choice":"auto","tools":[{"function":{"name":"ls"},"type":"function"}]})");
  // Only the first request's head is checked. No key is configured here, so any Authorization or
  // other extra header fails the loop.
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

// Both calls go through one client. Each request must hold exactly one Authorization header in
// Bearer form, so the key is neither dropped nor added twice when the client is reused.
TEST(LlmClientKeyTest, KeyGoesAsBearerHeaderWithEveryRequest) {
  StandIn server(json::parse(R"({"responses": [{"text": "one"}, {"text": "two"}]})"));
  ClientSettings settings;
  settings.api_key = ApiKey("QUILLOMERE_API_KEY", "qk-test-4b1d");
  LlmClient client(server.base_url(), "local", settings);
  ASSERT_TRUE(ask(client, hi()).ok());
  ASSERT_TRUE(ask(client, hi()).ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const json& head : requests) {
    int found = 0;
    for (const auto& header : head["headers"]) {
      if (header[0] != "Authorization") continue;
      ++found;
      EXPECT_EQ(header[1], "Bearer qk-test-4b1d");
    }
    EXPECT_EQ(found, 1);
  }
}

// Every scripted failure echoes the key. The expected messages show each echo replaced by "[API
// key]", and a refusal names the variable the key came from. The full report, causes included,
// must not contain even the key's first 8 characters.
TEST(LlmClientKeyTest, RefusalsSayWhatBecameOfTheKeyAndNoErrorHoldsIt) {
  const std::string secret = "qk-echoed-9f3e-77aa";
  json echo = {{"status", 401},
               {"content_type", "application/json"},
               {"body", R"({"error":{"message":"Invalid key )" + secret + R"("}})"}};
  // Only the first 12 characters are echoed here, yet the expected message still masks them. A
  // partial echo is masked too.
  json forbidden = {{"status", 403}, {"body", "Forbidden for " + secret.substr(0, 12)}};
  // The error that arrives mid-stream is expected only as "Stream error", so its text with the key
  // never reaches the message.
  json stream_error = {{"text", "partial"}, {"error_after", {{"message", "bad key " + secret}}}};
  // The fourth response, a second 401, is consumed by the keyless client below.
  json responses = json::array({echo, forbidden, stream_error, echo});
  StandIn server(json{{"responses", responses}});
  ClientSettings settings;
  settings.api_key = ApiKey("MY_KEY", secret);
  LlmClient client(server.base_url(), "local", settings);
  const std::string refused = " (the API key from MY_KEY was refused)";
  const std::string expected[] = {
      R"(llama-server returned 401 Unauthorized: {"error":{"message":"Invalid key [API key]"}})" +
          refused,
      "llama-server returned 403 Forbidden: Forbidden for [API key]" + refused,
      "Stream error",
  };
  for (const std::string& text : expected) {
    auto result = ask(client, hi());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), text);
    EXPECT_EQ(result.error().report().find(secret.substr(0, 8)), std::string::npos)
        << result.error().report();
  }

  // A second client against the same server receives the fourth response. Without a key, the
  // message ends by telling the user how to supply one instead of saying a key was refused.
  LlmClient without_key(server.base_url(), "local");
  auto result = ask(without_key, hi());
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message().ends_with(
      " (no API key was sent: set QUILLOMERE_API_KEY or OPENAI_API_KEY, or name the variable that "
      "holds it with --api-key-env)"))
      << result.error().message();
}

TEST(LlmClientTest, StreamsTextAsItArrives) {
  // The event line is written in two pieces split at byte 40, followed by the end marker.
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
  // The callback must fire only once the second piece completes the line, and well before the end
  // marker. Events are therefore delivered per complete line, neither earlier nor held until the
  // end.
  EXPECT_GT(token_at - start, std::chrono::milliseconds(300));  // after the second piece
  EXPECT_GT(end - token_at, std::chrono::milliseconds(300));    // before the end marker
}

TEST(LlmClientTest, ToolCallsFromTheStandIn) {
  // The second call has no id, and its arguments end with a trailing comma.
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
  // The expected arguments lack that trailing comma, so the client is expected to return them
  // without it.
  EXPECT_EQ((*m.tool_calls)[1].function.arguments, "{\"path\": \"a.txt\"}");
}

TEST(LlmClientTest, NonSuccessStatusesCarryStatusAndBody) {
  std::string json_body = R"({"error":{"code":500,"message":"boom","type":"server_error"}})";
  // Each error message is "llama-server returned ", then status_line, then ": " and the body. An
  // empty or cut body leaves nothing after the colon. The last body is declared ISO-8859-1, and
  // the expected message holds it re-encoded as UTF-8.
  json responses = json::parse(R"([
      {"status": 404, "body": "not found"},
      {"status": 500, "body": "", "content_type": "application/json"},
      {"status": 503, "body": ""},
      {"status": 500, "body": "partial", "cut": 0},
      {"status": 400, "body": [99, 97, 102, 233], "content_type": "text/plain; charset=ISO-8859-1"}])");
  // The JSON body is set after parsing, so its quotes need no escaping inside the raw literal.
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
  // A status without a standard reason phrase gets "<unknown status code>" in its place.
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

// A request too large for the window is told apart from other failures, in
// the words of llama-server (before and after streaming began) and of hosted
// servers, whose error bodies span several lines.
TEST(LlmClientTest, ContextOverflowIsRecognisedWhateverTheServersWords) {
  // This body spans several lines, so recognising overflow cannot rely on the words sitting on one
  // line.
  std::string hosted = R"({
  "error": {
    "message": "This model's maximum context length is 8192 tokens. However, your messages resulted in 9000 tokens.",
    "type": "invalid_request_error",
    "param": "messages",
    "code": "context_length_exceeded"
  }
})";
  json in_stream = json::parse(R"({"events": [{"choices": [{"delta": {"role": "assistant"}}]},
      {"error": {"code": 400, "message": "request (40000 tokens) exceeds the available context size (32768 tokens), try increasing it"}}],
      "done": false})");
  // The first case is scripted by a token count alone. The hosted 400 and the in-stream error are
  // overflow. The same words under a 500 count as Other, and so does a 400 without them.
  struct Case {
    json script;
    ErrorKind kind;
  } cases[] = {
      {{{"context_tokens", 4}}, ErrorKind::ContextOverflow},
      {{{"responses", {{{"status", 400}, {"body", hosted}}}}}, ErrorKind::ContextOverflow},
      {{{"responses", {in_stream}}}, ErrorKind::ContextOverflow},
      {{{"responses", {{{"status", 500}, {"body", "maximum context length"}}}}}, ErrorKind::Other},
      {{{"responses", {{{"status", 400}, {"body", "bad request"}}}}}, ErrorKind::Other},
  };
  for (const Case& c : cases) {
    // A fresh server and client per case, so no script's state carries into the next.
    StandIn server(c.script);
    LlmClient client(server.base_url(), "local");
    auto result = ask(client, hi());
    ASSERT_FALSE(result.ok()) << c.script;
    EXPECT_EQ(result.error().kind(), c.kind) << c.script;
  }
}

// Reasoning goes back with assistant messages; a server that refuses it gets
// the same request again without it, and never gets it again.
TEST(LlmClientTest, ReasoningIsSentUntilTheServerRefusesIt) {
  Message thought{"assistant", "ok", {}, {}, "I should greet."};
  std::vector<Message> convo = {Message::user("hi"), thought, Message::user("again")};
  // Index 1 is the assistant message that carries the reasoning.
  auto sent_reasoning = [](const std::string& body) {
    return json::parse(body)["messages"][1].contains("reasoning_content");
  };

  StandIn accepting(json::parse(R"({"responses": [{"text": "ok"}]})"));
  LlmClient plain(accepting.base_url(), "local");
  ASSERT_TRUE(ask(plain, convo).ok());
  EXPECT_EQ(json::parse(accepting.bodies()[0])["messages"][1]["reasoning_content"],
            "I should greet.");

  // Two calls are expected to produce three bodies. The first call is sent with reasoning, then
  // retried without it; the second call never sends it. The first call still succeeds with "a", so
  // the refusal never reaches the caller.
  StandIn refusing(json::parse(
      R"({"reject_members": ["reasoning_content"], "responses": [{"text": "a"}, {"text": "b"}]})"));
  LlmClient client(refusing.base_url(), "local");
  auto first = ask(client, convo);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first.value().content, "a");
  ASSERT_TRUE(ask(client, convo).ok());
  auto bodies = refusing.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_TRUE(sent_reasoning(bodies[0]));
  EXPECT_FALSE(sent_reasoning(bodies[1]));
  EXPECT_FALSE(sent_reasoning(bodies[2]));
}

TEST(LlmClientTest, TransportFailures) {
  // Nothing is expected to listen on this port. The failure must keep the transport's error as its
  // cause.
  LlmClient refused("http://127.0.0.1:9", "local");
  auto result = ask(refused, hi());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Failed to connect to llama-server");
  ASSERT_NE(result.error().cause(), nullptr);

  // The three responses script a dropped connection, an answer cut after 3 pieces, and an error
  // event after some text.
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
  // Text that streamed before the break was already handed to the callback, even though the call
  // fails.
  EXPECT_FALSE(events.empty());  // what arrived before the break was delivered
  auto reported = ask(client, hi());
  // The server's in-stream error message becomes the cause beneath "Stream error".
  EXPECT_EQ(reported.error().report(), "Stream error\n\nCaused by:\n    context overflow");
}

TEST(LlmClientTest, StaleKeepAliveConnectionIsNotAFailure) {
  // The connection is kept alive for 1 second, and the test waits 1.6 seconds. The second request
  // starts on a connection the server has already closed, and must still succeed with the next
  // scripted answer.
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
  // The answer is delayed 20 seconds and the stop comes after 200 ms. The 5-second bound only
  // shows that the call did not wait for the answer.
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

namespace {

// An answer whose one event carries a tool-call fragment at this index.
json at_index(const std::string& index) {
  // The index is spliced in as text, so the exact digits sent are under the test's control.
  return json::parse(R"({"events": [{"choices": [{"delta": {"tool_calls": [{"index": )" + index +
                     R"(, "function": {"name": "bash"}}]}}]}]})");
}

}  // namespace

// One hostile answer per case, over real HTTP with the limits as shipped, but
// for the answer's text: parsing 8 MiB of chunks takes long in a debug build.
TEST(LlmClientLimitsTest, HostileAnswersEndTheCallWithStreamErrorNamingTheLimit) {
  struct Case {
    json response;
    std::string cause;
  };
  // The first index is at the edge of the 64-bit range, and the second merely exceeds the cap of
  // 128. The nesting cases go 200000 levels deep against a cap of 64. Each case must yield exactly
  // one cause naming its limit.
  std::vector<Case> cases = {
      {at_index("18446744073709551615"),
       "Tool call index 18446744073709551615 is out of range: at most 128 tool calls per answer"},
      {at_index("10000000"),
       "Tool call index 10000000 is out of range: at most 128 tool calls per answer"},
      {{{"nested", {{"depth", 200000}, {"in", "arguments"}}}},
       "Tool call arguments nest deeper than 64 levels"},
      {{{"nested", {{"depth", 200000}, {"in", "error"}}}}, "An event nests deeper than 64 levels"},
      {{{"endless", "line"}}, "A line of the stream is longer than 4 MiB"},
      {{{"endless", "text"}, {"piece", 4096}}, "The answer's text is longer than 1 MiB"},
  };
  json responses = json::array();
  for (const Case& c : cases) responses.push_back(c.response);
  // A normal answer follows all hostile ones, to show that a limit error leaves the client usable.
  responses.push_back({{"text", "still here"}});
  StandIn server(json{{"responses", responses}});
  ClientSettings settings;
  // Only the text limit is lowered, to 1 MiB; the line and nesting limits stay as shipped.
  settings.stream.max_text_bytes = kMiB;
  LlmClient client(server.base_url(), "local", settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response.dump().substr(0, 80));
    size_t text_bytes = 0;
    auto result = client.chat_completion(
        hi(), json::array(), [&](const StreamEvent& e) { text_bytes += e.text.size(); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Stream error");
    EXPECT_EQ(result.error().causes(), std::vector<std::string>{c.cause});
    // Text beyond the limit must not have been handed to the callback before the call failed.
    EXPECT_LE(text_bytes, kMiB);
  }
  auto after = ask(client, hi());  // the client is still usable
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.value().content, "still here");
}

// A huge error body is read only up to its limit; its first line is shown.
TEST(LlmClientLimitsTest, HugeErrorBodyShowsItsFirstLine) {
  // The first body announces 300000000 bytes but only its first line is expected, followed by "
  // ...(truncated)". The second is a single 5000-character line, expected cut to 1000 characters.
  std::string long_line(5000, 'e');
  StandIn server(json{{"responses",
                       {{{"status", 500},
                         {"body", "out of memory: the KV cache is full\n"},
                         {"body_bytes", 300000000}},
                        {{"status", 503}, {"body", long_line}, {"body_bytes", 1000000}}}}});
  LlmClient client(server.base_url(), "local");
  auto first = ask(client, hi());
  EXPECT_EQ(first.error().message(),
            "llama-server returned 500 Internal Server Error: out of memory: the KV cache is full "
            "...(truncated)");
  auto second = ask(client, hi());
  EXPECT_EQ(second.error().message(), "llama-server returned 503 Service Unavailable: " +
                                          std::string(1000, 'e') + " ...(truncated)");
}

// A server that falls silent: before its head, after it, or mid-answer. The
// limits are shortened here; a steady but slow answer is not cut.
TEST(LlmClientLimitsTest, SilentServerIsGivenUpAfterTheTimeLimits) {
  ClientSettings settings;
  // The first-byte limit is 2 seconds and the idle limit 1 second. The three silent responses
  // below are judged against these.
  settings.time.first_byte = std::chrono::seconds(2);
  settings.time.idle = std::chrono::seconds(1);
  StandIn server(json::parse(R"({"responses": [
      {"silence": "before_head"},
      {"silence": "after_head"},
      {"text": "so far", "done": false, "silence": "after_body"},
      {"text": "one two three four five six seven eight nine ten eleven twelve thirteen",
       "pause_ms": 100}]})"));
  LlmClient client(server.base_url(), "local", settings);
  struct Expected {
    const char* message;
    const char* cause;
  } expected[] = {
      {"Failed to connect to llama-server", "The server sent no answer within 2 seconds"},
      {"Stream error", "The server sent no answer within 2 seconds"},
      {"Stream error", "The server sent nothing for 1 second"},
  };
  // Silence before the head fails as a connection failure. Silence after the head still falls
  // under the first-byte limit and fails as a stream error. Only after body bytes arrive does the
  // idle limit apply.
  for (const auto& e : expected) {
    std::vector<StreamEvent> events;
    auto result = ask(client, hi(), &events);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), e.message);
    EXPECT_EQ(result.error().causes(), std::vector<std::string>{e.cause});
  }
  auto slow = ask(client, hi());  // 16 pieces 100 ms apart: longer than the idle limit in all
  ASSERT_TRUE(slow.ok()) << slow.error().report();
  EXPECT_EQ(slow.value().content,
            "one two three four five six seven eight nine ten eleven twelve thirteen");
}

// A listening socket whose backlog is full: the kernel drops further attempts
// to connect, so they hang until the connect time-out.
TEST(LlmClientLimitsTest, ConnectTimeOut) {
  // A loopback listener on a port chosen by the kernel, read back with getsockname.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // A backlog of 0 is filled by the four non-blocking connects below, so the client's attempt gets
  // no answer.
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(filler, F_SETFL, O_NONBLOCK);
    connect(filler, reinterpret_cast<sockaddr*>(&address), length);  // may be in progress
    fillers.push_back(filler);
  }
  ClientSettings settings;
  // The connect limit is lowered to 300 ms so the test ends quickly.
  settings.time.connect = std::chrono::milliseconds(300);
  LlmClient client("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "local",
                   settings);
  auto result = ask(client, hi());
  // The fillers are closed only after the call, so the backlog stays full throughout the attempt.
  for (int fd : fillers) close(fd);
  close(listener);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Failed to connect to llama-server");
  ASSERT_EQ(result.error().causes().size(), 1u);
  std::string cause = result.error().causes()[0];  // libcurl's words vary
  // The cause is lower-cased so either casing of libcurl's wording matches.
  std::transform(cause.begin(), cause.end(), cause.begin(), ::tolower);
  EXPECT_TRUE(cause.find("timeout") != std::string::npos ||
              cause.find("timed out") != std::string::npos)
      << cause;
}

// With the shipped limits a silent server would be waited for for minutes; a
// stop request ends the wait at once, before the head and after it.
TEST(LlmClientLimitsTest, StopRequestEndsAnySilence) {
  // One silence before the head and one after it, each ended by its own stop source.
  StandIn server(
      json::parse(R"({"responses": [{"silence": "before_head"}, {"silence": "after_head"}]})"));
  LlmClient client(server.base_url(), "local");
  for (int i = 0; i < 2; ++i) {
    std::stop_source stop;
    // The jthread joins at the end of each iteration, so the next call's stop source is untouched
    // by the previous stopper.
    std::jthread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop.request_stop();
    });
    auto result = client.chat_completion(
        hi(), json::array(), [](const StreamEvent&) {}, stop.get_token());
    ASSERT_FALSE(result.ok());
    // Cancellation has its own message, distinct from both time-out messages and from connection
    // failure.
    EXPECT_EQ(result.error().message(), "Request cancelled");
  }
}

}  // namespace llm
