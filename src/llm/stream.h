// Decoding a streamed chat-completion body: server-sent "data: " lines, each
// holding one JSON chunk, ended by "data: [DONE]". Answer and reasoning text
// are reported as soon as their line is complete; tool calls arrive in
// fragments and are assembled by position; the end yields one assistant message.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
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

void accumulate_tool_call_delta(std::vector<ToolCallBuilder>& builders, const ToolCallDelta& delta);

Message build_response_message(std::string answer, std::vector<ToolCallBuilder> builders);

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
  std::vector<ToolCallBuilder> builders;
  // Set when the server reported an error inside the stream ({"error": ...}).
  std::optional<std::string> server_error;
};

// Consumes every complete line of the buffer; true once "data: [DONE]" was
// seen or the server reported an error (lines after it are not looked at).
bool process_sse_buffer(StreamState& state, const StreamCallback& on_event);

// Feeds a streamed body piece by piece. UTF-8 characters split between pieces
// are reassembled; invalid bytes become U+FFFD.
class StreamDecoder {
 public:
  explicit StreamDecoder(StreamCallback on_event) : on_event_(std::move(on_event)) {}

  // Decodes one piece of the body; pieces after the end marker are ignored.
  void feed(std::string_view bytes);
  bool done() const { return done_; }
  // The assistant message built from what arrived, or "Stream error" when the
  // server reported an error inside the stream.
  Result<Message> finish();

 private:
  StreamCallback on_event_;
  StreamState state_;
  std::string pending_bytes_;  // the start of a character cut off at the end of a piece
  bool done_ = false;
};

}  // namespace llm
