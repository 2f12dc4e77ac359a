/*
 * Decodes a server-sent event stream of chat-completion chunks into one assistant Message. feed
 * counts and buffers raw bytes, and process_sse_buffer cuts out complete lines for process_line,
 * which checks nesting, parses the chunk, detects error events and applies each choice. Text joins
 * the answer or reasoning and reaches the callback; tool-call pieces merge into builders by index.
 * Limits are checked before data is kept, and the first broken limit or server error, stored in
 * StreamState::failure, stops all decoding. finish comes last and either wraps that failure in
 * "Stream error" or builds the message.
 */
#include "llm/stream.h"

#include <fmt/format.h>

#include "json_text.h"
#include "llm/json_depth.h"
#include "llm/refusal.h"
#include "llm/repair.h"
#include "utf8.h"

namespace llm {
namespace {

// The objects of a chunk whose members we read, and those members. A member
// that appears twice in one of these objects makes the chunk undecodable;
// repeats elsewhere (in members we ignore) do not matter.
enum class Shape { Chunk, Choices, Choice, Delta, ToolCalls, ToolCallDelta, Function, Other };

// The bit of a member we read in an object of this shape, or 0 for others.
unsigned member_bit(Shape shape, std::string_view key) {
  // The first name gets bit 1, the next 2, the next 4, and a key in no list gets 0; for a Delta,
  // "tool_calls" gets 4.
  auto bit = [&](std::initializer_list<std::string_view> names) {
    unsigned b = 1;
    for (std::string_view name : names) {
      if (key == name) return b;
      b <<= 1;
    }
    return 0u;
  };
  // Choices and ToolCalls are arrays and have no keys, and Other objects read nothing, so they get
  // 0, which never flags a repeat.
  switch (shape) {
    case Shape::Chunk:
      return bit({"choices"});
    case Shape::Choice:
      return bit({"delta", "finish_reason"});
    case Shape::Delta:
      return bit({"content", "reasoning_content", "tool_calls"});
    case Shape::ToolCallDelta:
      return bit({"index", "id", "function"});
    case Shape::Function:
      return bit({"name", "arguments"});
    default:
      return 0;
  }
}

// An array hands its element shape down whatever the key, since array frames never set one, and
// every value below an Other object stays Other; choices[0].delta.tool_calls[1].function reaches
// Function.
Shape child_shape(Shape parent, const std::string& key) {
  if (parent == Shape::Chunk && key == "choices") return Shape::Choices;
  if (parent == Shape::Choices) return Shape::Choice;
  if (parent == Shape::Choice && key == "delta") return Shape::Delta;
  if (parent == Shape::Delta && key == "tool_calls") return Shape::ToolCalls;
  if (parent == Shape::ToolCalls) return Shape::ToolCallDelta;
  if (parent == Shape::ToolCallDelta && key == "function") return Shape::Function;
  return Shape::Other;
}

struct Frame {
  Shape shape;
  unsigned seen = 0;  // member bits met so far
  // The latest key in this object, which names the value that a nested start belongs to.
  std::string key;
};

// Parses a chunk, refusing repeated members where they matter.
std::optional<nlohmann::json> parse_chunk(std::string_view payload) {
  std::vector<Frame> stack;
  bool repeated = false;
  // Runs once per parse event; the stack mirrors the open objects and arrays, so each key is
  // judged in its own object. Returning true keeps every value.
  auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start || event == E::array_start) {
      Shape shape =
          stack.empty() ? Shape::Chunk : child_shape(stack.back().shape, stack.back().key);
      stack.push_back({shape, 0, {}});
    } else if (event == E::object_end || event == E::array_end) {
      stack.pop_back();
    } else if (event == E::key) {
      Frame& frame = stack.back();
      frame.key = parsed.get_ref<const std::string&>();
      unsigned bit = member_bit(frame.shape, frame.key);
      // A second "content" in one delta sets repeated; a second unknown key adds bit 0 and never
      // does.
      if (frame.seen & bit) repeated = true;
      frame.seen |= bit;
    }
    return true;
  };
  nlohmann::json j = nlohmann::json::parse(payload, callback, /*allow_exceptions=*/false);
  // The parsed object holds one value per key, so a chunk with a repeated member is dropped rather
  // than decoded from only one of the values.
  if (j.is_discarded() || repeated) return std::nullopt;
  return j;
}

// Passes a member that is absent, null or a string; any other type fails.
bool optional_string(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() || it->is_string();
}

std::optional<std::string> get_string(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An index, when given, must be a non-negative integer, so -1 or 1.5 invalidates the whole chunk;
// function may be absent, null, or an object whose name and arguments are strings or null.
bool valid_tool_call_delta(const nlohmann::json& call) {
  if (!call.is_object() || !optional_string(call, "id")) return false;
  auto index = call.find("index");
  if (index != call.end() && !index->is_null() && !index->is_number_unsigned()) return false;
  auto function = call.find("function");
  if (function == call.end() || function->is_null()) return true;
  return function->is_object() && optional_string(*function, "name") &&
         optional_string(*function, "arguments");
}

// The delta must be present and an object; tool_calls may be null or an array in which every entry
// is valid.
bool valid_choice(const nlohmann::json& choice) {
  if (!choice.is_object() || !optional_string(choice, "finish_reason")) return false;
  auto delta = choice.find("delta");
  if (delta == choice.end() || !delta->is_object()) return false;
  if (!optional_string(*delta, "content") || !optional_string(*delta, "reasoning_content")) {
    return false;
  }
  auto calls = delta->find("tool_calls");
  if (calls == delta->end() || calls->is_null()) return true;
  if (!calls->is_array()) return false;
  for (const auto& call : *calls) {
    if (!valid_tool_call_delta(call)) return false;
  }
  return true;
}

// An empty choices array passes; one invalid choice rejects the chunk, and process_line then skips
// it.
bool valid_chunk(const nlohmann::json& chunk) {
  if (!chunk.is_object()) return false;
  auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array()) return false;
  for (const auto& choice : *choices) {
    if (!valid_choice(choice)) return false;
  }
  return true;
}

// Only reads entries valid_tool_call_delta accepted. A null or absent index stays unset;
// has_function records a function object even when it holds neither name nor arguments.
ToolCallDelta read_tool_call_delta(const nlohmann::json& call) {
  ToolCallDelta delta;
  auto index = call.find("index");
  if (index != call.end() && index->is_number_unsigned()) delta.index = index->get<uint64_t>();
  delta.id = get_string(call, "id");
  auto function = call.find("function");
  if (function != call.end() && function->is_object()) {
    delta.has_function = true;
    delta.name = get_string(*function, "name");
    delta.arguments = get_string(*function, "arguments");
  }
  return delta;
}

Status apply_choice(const nlohmann::json& choice, StreamState& state,
                    const StreamCallback& on_event) {
  const nlohmann::json& delta = choice["delta"];
  auto reasoning = get_string(delta, "reasoning_content");
  auto content = get_string(delta, "content");
  size_t text = (reasoning ? reasoning->size() : 0) + (content ? content->size() : 0);
  // Written as a subtraction so the sum cannot overflow; text_bytes never passes the limit because
  // it grows only after this check. With 10 bytes left, 6 bytes of reasoning plus 6 of content are
  // refused together.
  if (text > state.limits.max_text_bytes - state.text_bytes) {
    return Error(
        fmt::format("The answer's text is longer than {}", size_text(state.limits.max_text_bytes)));
  }
  state.text_bytes += text;
  // Reasoning is added and reported before the content of the same delta; empty strings raise no
  // event.
  if (reasoning && !reasoning->empty()) {
    state.reasoning += *reasoning;
    on_event({StreamEvent::Kind::Reasoning, *reasoning});
  }
  if (content && !content->empty()) {
    state.answer += *content;
    on_event({StreamEvent::Kind::Token, *content});
  }
  auto calls = delta.find("tool_calls");
  if (calls == delta.end() || !calls->is_array()) return {};
  // The first failing call stops the loop, and calls earlier in the same delta stay merged.
  for (const auto& call : *calls)
    TRY(accumulate_tool_call_delta(state, read_tool_call_delta(call)));
  return {};
}

// A real llama-server reports a failure after streaming began as one event
// {"error": {...}} and then closes the stream.
std::optional<std::string> server_error_of(const nlohmann::json& chunk) {
  // A chunk with choices is never an error event, even when it also has an error member.
  if (!chunk.is_object() || chunk.contains("choices")) return std::nullopt;
  auto error = chunk.find("error");
  if (error == chunk.end()) return std::nullopt;
  if (error->is_object()) {
    if (auto message = get_string(*error, "message")) return message;
  }
  if (error->is_string()) return error->get<std::string>();
  // Prefers error.message, then a bare string, else the compact JSON text of whatever error holds.
  return compact_json(*error);
}

// Only an overflow can be told from an error inside the stream; the reasoning
// sent along was accepted once the answer began.
ErrorKind overflow_or_other(ErrorKind kind) {
  return kind == ErrorKind::ContextOverflow ? kind : ErrorKind::Other;
}

// Handles one line; true when the stream is over.
bool process_line(std::string_view line, StreamState& state, const StreamCallback& on_event) {
  // Lines arrive trimmed; blank lines and comment lines starting with ':' carry nothing.
  if (line.empty() || line.front() == ':') return false;
  if (line == "data: [DONE]") return true;
  // Lines other than data lines, such as event or id fields, are ignored.
  if (line.size() < 6 || !line.starts_with("data: ")) return false;
  std::string_view payload = line.substr(6);
  // Checked before parse_chunk; too deep a payload ends the stream instead of being skipped.
  if (!json_depth_within(payload, state.limits.max_json_depth)) {
    state.failure =
        Error(fmt::format("An event nests deeper than {} levels", state.limits.max_json_depth));
    return true;
  }
  auto chunk = parse_chunk(payload);
  // A payload that does not parse, or that repeats a member, is skipped and the stream goes on.
  if (!chunk) return false;
  if (auto error = server_error_of(*chunk)) {
    state.failure = Error(error_excerpt(*error, state.limits.max_error_text_bytes),
                          overflow_or_other(refusal_kind(*error)));
    return true;
  }
  // Chunks that parse but have the wrong shape are skipped as well.
  if (!valid_chunk(*chunk)) return false;
  for (const auto& choice : (*chunk)["choices"]) {
    if (Status applied = apply_choice(choice, state, on_event); !applied.ok()) {
      state.failure = std::move(applied).error();
      return true;
    }
  }
  return false;
}

// The limit a line of `size` bytes breaks, if any.
std::optional<Error> line_too_long(size_t size, const StreamLimits& limits) {
  // The size excludes the line feed.
  if (size <= limits.max_line_bytes) return std::nullopt;
  return Error(
      fmt::format("A line of the stream is longer than {}", size_text(limits.max_line_bytes)));
}

// Replaces a builder's text and keeps the count of bytes the builders hold.
void replace_counted(std::optional<std::string>& field, const std::string& value, size_t& held) {
  // The old text is taken off first, so replacing a 10-byte id with a 15-byte one raises held by
  // 5.
  held -= field ? field->size() : 0;
  field = value;
  held += value.size();
}

}  // namespace

// A builder never given a name, such as a gap left by resize, yields no call.
std::optional<ToolCall> ToolCallBuilder::build(uint64_t position) const {
  if (!name) return std::nullopt;
  ToolCall call;
  // Without a server id the call is named after its position, for example call_2.
  call.id = id ? *id : fmt::format("call_{}", position);
  call.function = {*name, repair_json(arguments)};
  return call;
}

Status accumulate_tool_call_delta(StreamState& state, const ToolCallDelta& delta) {
  const StreamLimits& limits = state.limits;
  // An absent index counts as 0, so pieces sent with no index all merge into one call.
  uint64_t position = delta.index.value_or(0);
  if (position >= limits.max_tool_calls) {
    return Error(fmt::format("Tool call index {} is out of range: at most {} tool calls per answer",
                             position, limits.max_tool_calls));
  }
  auto& builders = state.builders;
  // Indexes may arrive out of order or skip ahead; resize fills the gaps with empty builders.
  if (builders.size() <= position) builders.resize(position + 1);
  ToolCallBuilder& builder = builders[position];
  // Only what this delta replaces is taken off: the held id when a new id comes, the held name
  // when a new name comes. Arguments only grow.
  size_t old_bytes = (delta.id && builder.id ? builder.id->size() : 0) +
                     (delta.has_function && delta.name && builder.name ? builder.name->size() : 0);
  size_t new_bytes = (delta.id ? delta.id->size() : 0) +
                     (delta.has_function && delta.name ? delta.name->size() : 0) +
                     (delta.has_function && delta.arguments ? delta.arguments->size() : 0);
  // The subtraction keeps the test free of overflow. With a limit of 100 and 90 held, 10 of them
  // an id, a new 15-byte id gives 15 > 100 - 80, which is false, so 95 are held afterwards.
  if (new_bytes > limits.max_tool_call_bytes - (state.tool_call_bytes - old_bytes)) {
    return Error(
        fmt::format("The tool calls are longer than {}", size_text(limits.max_tool_call_bytes)));
  }
  if (delta.id) replace_counted(builder.id, *delta.id, state.tool_call_bytes);
  // Without a function object, name and arguments are not read.
  if (!delta.has_function) return {};
  if (delta.name) replace_counted(builder.name, *delta.name, state.tool_call_bytes);
  if (delta.arguments) {
    builder.arguments += *delta.arguments;
    state.tool_call_bytes += delta.arguments->size();
  }
  return {};
}

Message build_response_message(std::string answer, std::vector<ToolCallBuilder> builders,
                               std::string reasoning) {
  std::vector<ToolCall> calls;
  for (size_t i = 0; i < builders.size(); ++i) {
    if (auto call = builders[i].build(i)) calls.push_back(std::move(*call));
  }
  Message message{"assistant", {}, {}, {}, {}};
  if (!reasoning.empty()) message.reasoning_content = std::move(reasoning);
  // With no tool calls the content is always set, even to an empty string; with calls it is set
  // only when there is text.
  if (calls.empty()) {
    message.content = std::move(answer);
  } else {
    if (!answer.empty()) message.content = std::move(answer);
    message.tool_calls = std::move(calls);
  }
  return message;
}

bool process_sse_buffer(StreamState& state, const StreamCallback& on_event) {
  std::string& text = state.buffer.text;
  size_t start = 0;
  bool done = false;
  for (;;) {
    // Searching resumes where the last call stopped, so bytes with no line feed are not searched
    // twice; once a line is taken, start lies past scanned.
    size_t newline = text.find('\n', std::max(start, state.buffer.scanned));
    if (newline == std::string::npos) break;
    // Each line is measured before it is trimmed or processed.
    if (auto too_long = line_too_long(newline - start, state.limits)) {
      state.failure = std::move(too_long);
      done = true;
      break;
    }
    std::string_view line = utf8::trim(std::string_view(text).substr(start, newline - start));
    start = newline + 1;
    if (process_line(line, state, on_event)) {
      done = true;
      break;
    }
  }
  // Consumed lines leave the buffer; once the stream is done, whatever remains is never processed.
  text.erase(0, start);
  if (!done) {
    // The unfinished last line is measured too, so text that never reaches a line feed cannot grow
    // past the limit.
    state.failure = line_too_long(text.size(), state.limits);
    done = state.failure.has_value();
  }
  // What remains holds no line feed, so the next search can begin at its end.
  state.buffer.scanned = done ? 0 : text.size();
  return done;
}

StreamDecoder::StreamDecoder(StreamCallback on_event, StreamLimits limits)
    : on_event_(std::move(on_event)) {
  state_.limits = limits;
}

// Setting done makes every later feed return at once.
void StreamDecoder::fail(Error cause) {
  state_.failure = std::move(cause);
  done_ = true;
}

void StreamDecoder::feed(std::string_view bytes) {
  if (done_) return;
  // Counts raw bytes, comments and ignored lines included, before anything is kept.
  body_bytes_ += bytes.size();
  if (body_bytes_ > state_.limits.max_body_bytes) {
    fail(Error(fmt::format("The streamed answer is longer than {}",
                           size_text(state_.limits.max_body_bytes))));
    return;
  }
  pending_bytes_.append(bytes);
  // Bytes of a character split between two reads wait in pending_bytes_: a two-byte character cut
  // after its first byte keeps that byte back for the next feed instead of decoding it lossily.
  size_t keep = utf8::incomplete_tail(pending_bytes_);
  state_.buffer.text +=
      utf8::lossy(std::string_view(pending_bytes_).substr(0, pending_bytes_.size() - keep));
  pending_bytes_.erase(0, pending_bytes_.size() - keep);
  done_ = process_sse_buffer(state_, on_event_);
}

Result<Message> StreamDecoder::finish() {
  // A stored failure takes precedence over everything gathered; pending bytes and a last line with
  // no line feed are never decoded.
  if (state_.failure) return state_.failure->context("Stream error");
  for (const ToolCallBuilder& builder : state_.builders) {
    // Arguments were joined from pieces and not parsed here, so their depth is checked before
    // anything is built from them.
    if (!json_depth_within(builder.arguments, state_.limits.max_json_depth)) {
      return Error(fmt::format("Tool call arguments nest deeper than {} levels",
                               state_.limits.max_json_depth))
          .context("Stream error");
    }
  }
  // The gathered state is moved out, so finish has to be the last call.
  return build_response_message(std::move(state_.answer), std::move(state_.builders),
                                std::move(state_.reasoning));
}

// Sums capacities rather than sizes, so reserved space counts, plus each builder's own size and
// its strings.
size_t StreamDecoder::memory_held() const {
  size_t held = state_.buffer.text.capacity() + state_.answer.capacity() +
                state_.reasoning.capacity() + pending_bytes_.capacity() +
                state_.builders.capacity() * sizeof(ToolCallBuilder);
  for (const ToolCallBuilder& b : state_.builders) {
    held +=
        b.arguments.capacity() + (b.id ? b.id->capacity() : 0) + (b.name ? b.name->capacity() : 0);
  }
  return held;
}

}  // namespace llm
