// Feeds synthetic streamed answers through the decoder in pieces of varied
// sizes and prints nanoseconds per chunk and MB/s, for a stream and for one
// twice as long (decoding must stay linear). Also the paths that once grew
// with the square of their input: a one-line answer in small tokens through
// the decoder and the playbook step tracker, and argument repair of a text
// full of trailing commas.
#include <fmt/format.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "agent/step_tracker.h"
#include "llm/repair.h"
#include "llm/stream.h"

namespace {

std::string content_stream(size_t chunks) {
  std::string body;
  for (size_t i = 0; i < chunks; ++i) {
    body += fmt::format(
        "data: "
        "{{\"choices\":[{{\"finish_reason\":null,\"index\":0,\"delta\":{{\"content\":\"word{} "
        "\"}}}}],\"created\":1797407365,\"id\":\"chatcmpl-x\",\"model\":\"m\",\"object\":"
        "\"chat.completion.chunk\"}}\n\n",
        i % 1000);
  }
  return body + "data: [DONE]\n\n";
}

std::string tool_stream(size_t fragments) {
  std::string body =
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"abc\",\"type\":"
      "\"function\",\"function\":{\"name\":\"write_file\",\"arguments\":\"{\\\"path\\\": "
      "\\\"big.txt\\\", \\\"content\\\": \\\"\"}}]}}]}\n\n";
  for (size_t i = 0; i < fragments; ++i) {
    body +=
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{"
        "\"arguments\":\"" +
        std::string(200, 'a' + i % 26) + "\"}}]}}]}\n\n";
  }
  return body +
         "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{"
         "\"arguments\":\"\\\"}\"}}]}}]}\n\ndata: [DONE]\n\n";
}

// Cuts the body into pieces of 1 to 3000 bytes, the way a network delivers it.
std::vector<std::string_view> pieces_of(const std::string& body) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<size_t> size(1, 3000);
  std::vector<std::string_view> out;
  for (size_t at = 0; at < body.size();) {
    size_t n = std::min(size(rng), body.size() - at);
    out.push_back(std::string_view(body).substr(at, n));
    at += n;
  }
  return out;
}

void measure(const char* name, const std::string& body, size_t chunks) {
  auto pieces = pieces_of(body);
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    size_t events = 0;
    auto start = std::chrono::steady_clock::now();
    llm::StreamDecoder decoder([&](const llm::StreamEvent&) { ++events; });
    for (auto p : pieces) decoder.feed(p);
    auto message = decoder.finish();
    double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (!message.ok()) fmt::print("decode failed\n");
    best = std::min(best, ns);
  }
  fmt::print("{:<28} {:>8} chunks {:>8.1f} MB  {:>8.0f} ns/chunk  {:>7.1f} MB/s\n", name, chunks,
             body.size() / 1e6, best / chunks, body.size() / 1e6 / (best / 1e9));
}

// An answer of `bytes` characters on one line, four characters a token.
std::string one_line_stream(size_t bytes) {
  std::string body;
  for (size_t i = 0; i < bytes / 4; ++i) {
    body += fmt::format("data: {{\"choices\":[{{\"delta\":{{\"content\":\"w{:02} \"}}}}]}}\n\n",
                        i % 100);
  }
  return body + "data: [DONE]\n\n";
}

template <class Run>
double best_of(int rounds, Run run) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  return best;
}

void measure_step_tracker(size_t bytes) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < bytes / 4; ++i) tokens.push_back(fmt::format("w{:02} ", i % 100));
  double ms = best_of(3, [&] {
    agent::StepTracker tracker(true);
    for (const auto& token : tokens) tracker.feed_text(token);
    tracker.flush();
  });
  fmt::print("{:<28} {:>8.1f} MB in {:>7} tokens {:>9.1f} ms\n", "step tracker, one line",
             bytes / 1e6, tokens.size(), ms);
}

void measure_repair(size_t commas) {
  std::string text = "{\"a\": [1";
  for (size_t i = 0; i < commas; ++i) text += ", ";
  text += "]}";
  std::string repaired;
  double ms = best_of(3, [&] { repaired = llm::repair_json(text); });
  if (repaired != "{\"a\": [1" + std::string(commas, ' ') + "]}") fmt::print("wrong repair\n");
  fmt::print("{:<28} {:>8} commas {:>17.1f} ms\n", "repair, trailing commas", commas, ms);
}

}  // namespace

int main() {
  for (size_t n : {100000, 200000}) measure("content chunks", content_stream(n), n);
  for (size_t n : {1000, 2000}) measure("tool-call fragments", tool_stream(n), n);
  for (size_t mb : {4, 8}) {
    measure("one-line answer, 4 B tokens", one_line_stream(mb * 1000000), mb * 250000);
  }
  for (size_t mb : {4, 8}) measure_step_tracker(mb * 1000000);
  for (size_t n : {60000, 120000}) measure_repair(n);
}
