// How much the client accepts from a model server and how long it waits for
// it. A server that breaks a size limit ends the call with "Stream error" and
// a cause naming the limit; the time limits are wide enough for a slow local
// model working through a long context. Tests shorten them through
// ClientSettings.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace llm {

inline constexpr size_t kMiB = size_t{1} << 20;

// Nesting of arrays and objects in any JSON a server sends: chunks, error
// events and tool-call arguments. Deeper texts are refused before they are
// parsed, so nothing downstream can recurse without bound.
inline constexpr size_t kMaxJsonDepth = 64;

// What one streamed answer may hold.
struct StreamLimits {
  size_t max_tool_calls = 128;            // per answer; every index must lie below it
  size_t max_line_bytes = 4 * kMiB;       // one line of the event stream
  size_t max_text_bytes = 8 * kMiB;       // answer and reasoning text together
  size_t max_tool_call_bytes = 8 * kMiB;  // ids, names and arguments of all calls together
  // Everything in the body, comments and all: room for millions of tokens,
  // each in an event of a few hundred bytes.
  uint64_t max_body_bytes = 1024 * kMiB;
  size_t max_json_depth = kMaxJsonDepth;
  // Of a non-success answer's body only this much is read; of an error
  // message, from the body or from an error event, only the first line up to
  // max_error_text_bytes is shown.
  size_t max_error_body_bytes = 64 * 1024;
  size_t max_error_text_bytes = 1000;
};

// How long the client waits. A stop request ends every wait at once.
struct TimeLimits {
  // Until the connection (with TLS) stands.
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  // From the request until the first byte of the answer's body: the server
  // may read a long prompt first.
  std::chrono::milliseconds first_byte = std::chrono::minutes(10);
  // Between two pieces of the body once it has begun.
  std::chrono::milliseconds idle = std::chrono::minutes(5);
};

// A size for a message: "1 GiB", "4 MiB", "64 KiB" or "300 bytes".
std::string size_text(uint64_t bytes);

// A duration for a message: "10 minutes", "30 seconds" or "250 ms".
std::string duration_text(std::chrono::milliseconds duration);

// The first line of a text a server sent, at most `max_bytes` long (cut on a
// character boundary); " ...(truncated)" follows when anything was left out.
std::string error_excerpt(std::string_view text, size_t max_bytes);

}  // namespace llm
