// Decoding a streamed chat-completion body: server-sent "data: " lines, each
// holding one JSON chunk, ended by "data: [DONE]". Answer and reasoning text
// are reported as soon as their line is complete; tool calls arrive in
// fragments and are assembled by position; the end yields one assistant message.
// Everything held is bounded by StreamLimits: a server that breaks a limit
// ends the stream, and the call fails with "Stream error" naming the limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "llm/limits.h"
#include "llm/message.h"

namespace llm {

struct StreamEvent {
  enum class Kind { Token, Reasoning };
  Kind kind;
  std::string text;
};

using StreamCallback = std::function<void(const StreamEvent&)>;

struct ToolCallBuilder {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::string arguments;

  // The finished call, or nothing when no name ever arrived.
  std::optional<ToolCall> build(uint64_t position) const;
};

// One fragment of a tool call as it appears in a chunk's delta.
struct ToolCallDelta {
  std::optional<uint64_t> index;
  std::optional<std::string> id;
  bool has_function = false;
  std::optional<std::string> name;
  std::optional<std::string> arguments;
};

// The assistant message of a finished stream; reasoning is kept when there was any.
Message build_response_message(std::string answer, std::vector<ToolCallBuilder> builders,
                               std::string reasoning = "");

// Text received but not yet cut into lines. Consumed lines are dropped from the
// front in one step per piece, and the search for the next newline resumes
// where the previous one stopped, so a long line that arrives in many pieces
// is not scanned again and again.
struct LineBuffer {
  std::string text;
  size_t scanned = 0;  // no newline in text[0, scanned)
};

// What the decoder keeps for one streamed answer.
struct StreamState {
  LineBuffer buffer;
  std::string answer;
  std::string reasoning;
  std::vector<ToolCallBuilder> builders;
  StreamLimits limits;
  size_t text_bytes = 0;       // answer and reasoning text received
  size_t tool_call_bytes = 0;  // ids, names and arguments the builders hold
  // Why the stream ended early: an error the server reported inside it
  // ({"error": ...}) or a limit it broke. The cause of "Stream error".
  std::optional<Error> failure;
};

// Merges one fragment into the builder at its index. Fails, changing nothing,
// when the index or the size of the calls breaks a limit.
Status accumulate_tool_call_delta(StreamState& state, const ToolCallDelta& delta);

// Consumes every complete line of the buffer; true once "data: [DONE]" was
// seen or the stream failed (lines after it are not looked at).
bool process_sse_buffer(StreamState& state, const StreamCallback& on_event);

// Feeds a streamed body piece by piece. UTF-8 characters split between pieces
// are reassembled; invalid bytes become U+FFFD.
class StreamDecoder {
 public:
  explicit StreamDecoder(StreamCallback on_event, StreamLimits limits = {});

  // Decodes one piece of the body; pieces after the end are ignored.
  void feed(std::string_view bytes);
  // The end marker arrived, or the stream failed.
  bool done() const { return done_; }
  bool failed() const { return state_.failure.has_value(); }
  // The assistant message built from what arrived, or "Stream error" when the
  // server reported an error inside the stream or broke a limit.
  Result<Message> finish();

  // Bytes of memory the decoder holds for text (capacities, not lengths).
  size_t memory_held() const;

 private:
  void fail(Error cause);

  StreamCallback on_event_;
  StreamState state_;
  std::string pending_bytes_;  // the start of a character cut off at the end of a piece
  uint64_t body_bytes_ = 0;
  bool done_ = false;
};

}  // namespace llm
