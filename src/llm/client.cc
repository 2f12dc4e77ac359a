/*
 * Sends chat requests as streaming POSTs to {base_url}/v1/chat/completions through libcurl and
 * turns the reply into a Message or an Error. exchange builds the JSON body and headers, and
 * set_request_options points the reused easy handle at a Transfer. perform drives that handle
 * through the multi handle while on_header and on_body fill the Transfer and feed the
 * StreamDecoder. exchange then reads the Transfer and Outcome in a fixed order to pick the result;
 * chat_completion retries once without reasoning and takes the key out of errors.
 */
#include "llm/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <variant>

#include "json_text.h"
#include "llm/refusal.h"
#include "utf8.h"

namespace llm {

// One multi handle drives the requests: it keeps connections open between
// calls, and a stop request can wake its wait at once.
struct LlmClient::Transport {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  // perform removes the easy handle before it returns, so nothing is attached to the multi handle
  // when both are cleaned up.
  ~Transport() {
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Everything one request collects while libcurl drives it.
struct Transfer {
  Transfer(CURL* easy, const StreamCallback& on_event, const StreamLimits& limits)
      : easy(easy), decoder(on_event, limits), max_error_body(limits.max_error_body_bytes) {}
  CURL* easy;
  StreamDecoder decoder;
  size_t max_error_body;
  long status = 0;
  bool head_complete = false;
  bool ended_after_done = false;
  bool error_body_capped = false;              // the error body was cut at its limit
  std::optional<Clock::time_point> last_data;  // when the body last grew
  std::string content_type;
  std::string error_body;
  // The message of an exception thrown while feeding the decoder; on_body catches it, since it
  // must not unwind through libcurl.
  std::optional<std::string> callback_failure;

  bool success() const { return status >= 200 && status <= 299; }
};

// How a transfer ended.
struct Outcome {
  CURLcode rc = CURLE_OK;
  std::optional<Error> timed_out;  // the time limit that ended it
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// libcurl calls this once per header line, including the status line and the blank line that ends
// a head. Returning any count other than size × count would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->head_complete = false;  // a new response head (after an interim 1xx one)
    t->content_type.clear();
  } else if (line == "\r\n" || line == "\n") {
    // The status is read at the end of each head; a 1xx head leaves head_complete false, so only
    // the final head counts.
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
    t->head_complete = t->status >= 200;
  } else if (lower(std::string(line.substr(0, 13))) == "content-type:") {
    t->content_type = std::string(utf8::trim(line.substr(13)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view piece(data, size * count);
  t->last_data = Clock::now();
  if (!t->success()) {
    // error_body never grows past the limit, so this cannot underflow. With a limit of 1000, 900
    // bytes kept and a 300-byte piece, 100 bytes are appended and 0 is returned, which makes
    // libcurl end the transfer with a write error.
    size_t room = t->max_error_body - t->error_body.size();
    t->error_body.append(piece.substr(0, room));
    if (piece.size() <= room) return piece.size();
    t->error_body_capped = true;  // enough to show: read no further
    return 0;
  }
  if (t->decoder.done()) {  // nothing after the end marker is read
    t->ended_after_done = true;
    return 0;
  }
  try {
    t->decoder.feed(piece);
  } catch (const std::exception& e) {
    t->callback_failure = e.what();
    return 0;
  }
  return t->decoder.failed() ? 0 : piece.size();  // a broken limit ends the transfer
}

// The body as text, in the character set its Content-Type names (UTF-8 when none).
std::string decode_body(const std::string& body, const std::string& content_type) {
  std::string type = lower(content_type);
  auto at = type.find("charset=");
  // For a type ending in charset="ISO-8859-1", the lowered value is cut at the first semicolon or
  // space and its quotes are erased, leaving iso-8859-1.
  std::string charset = at == std::string::npos ? "utf-8" : type.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; "));
  std::erase(charset, '"');
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" ||
      charset == "windows-1252") {
    // Each byte is taken as the code point of the same value and written as UTF-8; any other
    // charset goes through utf8::lossy.
    std::string out;
    for (unsigned char c : body) utf8::append(out, c);
    return out;
  }
  return utf8::lossy(body);
}

void set_request_options(CURL* easy, const std::string& url, const std::string& body,
                         curl_slist* headers, Transfer& transfer, char* error_text,
                         const TimeLimits& limits) {
  curl_easy_reset(easy);  // keeps the open connections
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so body, headers and error_text must outlive the
  // transfer; exchange keeps all three until perform returns.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
}

// The time limit the transfer has broken, or how long it may still wait.
std::variant<Error, Clock::duration> time_left(const Transfer& t, Clock::time_point started,
                                               const TimeLimits& limits) {
  // Before the first body byte the wait counts from the start against first_byte; after it, from
  // the last byte against idle. With first_byte at 60 s and 45 s gone, 15 s are left.
  auto now = Clock::now();
  if (!t.last_data) {
    if (now - started < limits.first_byte) return limits.first_byte - (now - started);
    return Error(
        fmt::format("The server sent no answer within {}", duration_text(limits.first_byte)));
  }
  if (now - *t.last_data < limits.idle) return limits.idle - (now - *t.last_data);
  return Error(fmt::format("The server sent nothing for {}", duration_text(limits.idle)));
}

// Drives the transfer until it ends, the decoder has seen the end, a time
// limit passes or a stop is requested; a stop wakes the wait at once.
Outcome perform(CURLM* multi, Transfer& transfer, const TimeLimits& limits, std::stop_token stop) {
  Outcome outcome;
  if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK) {
    outcome.rc = CURLE_FAILED_INIT;
    return outcome;
  }
  // A stop requested from another thread wakes curl_multi_poll at once instead of waiting out its
  // timeout.
  std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
  auto started = Clock::now();
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      outcome.rc = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    bool finished = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy) {
        outcome.rc = message->data.result;
        finished = true;
      }
    }
    // Once the decoder has seen the end marker, the loop stops without waiting for the server to
    // close the connection.
    if (finished || (transfer.success() && transfer.decoder.done())) break;
    if (stop.stop_requested()) break;
    auto left = time_left(transfer, started, limits);
    if (auto* limit = std::get_if<Error>(&left)) {
      outcome.timed_out = std::move(*limit);
      break;
    }
    // Rounded up and clamped to 1..1000 ms: with 2.3 ms left it waits 3 ms, with 15 s left 1000
    // ms, so the loop wakes at least once a second and never waits zero.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::get<Clock::duration>(left));
    int wait_ms = static_cast<int>(std::clamp<int64_t>(wait.count(), 1, 1000));
    if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
      outcome.rc = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi, transfer.easy);  // an unfinished transfer closes its connection
  return outcome;
}

Error transport_error(CURLcode rc, const char* detail) {
  // libcurl's own message from the error buffer when it wrote one, otherwise the generic text for
  // the code.
  return Error(detail[0] ? detail : curl_easy_strerror(rc));
}

// What a refusal with 401 or 403 means for the key.
std::string key_hint(const std::optional<ApiKey>& key) {
  if (key) return fmt::format("(the API key from {} was refused)", key->variable());
  return fmt::format(
      "(no API key was sent: set {} or {}, or name the variable that holds it with --api-key-env)",
      kDefaultKeyVariables[0], kDefaultKeyVariables[1]);
}

// The error with the key taken out of every message: a server may echo it.
Error without_key(const Error& error, const ApiKey& key) {
  // The chain runs from the outer message to the innermost cause. Rebuilding starts from the
  // innermost, which keeps the kind, and wraps each outer message around it, so [A, B, C] becomes
  // A' over B' over C'.
  std::vector<std::string> chain = {error.message()};
  for (const std::string& cause : error.causes()) chain.push_back(cause);
  Error out(key.redacted(chain.back()), error.kind());  // the kind survives the rewording
  for (size_t i = chain.size() - 1; i-- > 0;) out = Error(key.redacted(chain[i]), out);
  return out;
}

// What kind of refusal an error answer is: only a request the server judged
// invalid (400, 413, 422) can be one the program recovers from.
ErrorKind refusal_of(long status, const std::string& body) {
  // Any other status is never a recoverable refusal, whatever its body says.
  if (status != 400 && status != 413 && status != 422) return ErrorKind::Other;
  return refusal_kind(body);
}

}  // namespace

LlmClient::LlmClient(std::string base_url, std::string model_name, ClientSettings settings)
    : base_url_(std::move(base_url)),
      model_name_(std::move(model_name)),
      settings_(std::move(settings)),
      transport_(std::make_unique<Transport>()) {}

LlmClient::~LlmClient() = default;
LlmClient::LlmClient(LlmClient&&) noexcept = default;
LlmClient& LlmClient::operator=(LlmClient&&) noexcept = default;

std::string LlmClient::request_body(const std::vector<Message>& messages,
                                    const nlohmann::json& tools) const {
  nlohmann::json body = {
      {"model", model_name_}, {"messages", to_wire(messages, reasoning_accepted_)},
      {"tools", tools},       {"stream", true},
      {"temperature", 0.1},   {"tool_choice", "auto"},
  };
  return compact_json(body);
}

Result<Message> LlmClient::chat_completion(const std::vector<Message>& messages,
                                           const nlohmann::json& tools,
                                           const StreamCallback& on_event, std::stop_token stop) {
  Result<Message> answer = exchange(messages, tools, on_event, stop);
  // Retried at most once per call: the second exchange runs with reasoning_accepted_ false, so
  // sends_reasoning would then be false.
  if (!answer.ok() && answer.error().kind() == ErrorKind::ReasoningRejected &&
      sends_reasoning(messages)) {
    reasoning_accepted_ = false;
    answer = exchange(messages, tools, on_event, stop);
  }
  if (answer.ok() || !settings_.api_key) return answer;
  return without_key(answer.error(), *settings_.api_key);
}

bool LlmClient::sends_reasoning(const std::vector<Message>& messages) const {
  return reasoning_accepted_ && std::any_of(messages.begin(), messages.end(), [](const Message& m) {
           return m.reasoning_content.has_value();
         });
}

Result<Message> LlmClient::exchange(const std::vector<Message>& messages,
                                    const nlohmann::json& tools, const StreamCallback& on_event,
                                    std::stop_token stop) {
  std::string body = request_body(messages, tools);
  std::string url = fmt::format("{}/v1/chat/completions", base_url_);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for long bodies
  if (settings_.api_key) headers = curl_slist_append(headers, settings_.api_key->header().c_str());
  Transfer transfer(transport_->easy, on_event, settings_.stream);
  // Zero-filled so transport_error can tell whether libcurl wrote a message.
  char error_text[CURL_ERROR_SIZE] = "";
  set_request_options(transport_->easy, url, body, headers, transfer, error_text, settings_.time);
  Outcome outcome = perform(transport_->multi, transfer, settings_.time, stop);
  // Freed only after perform, because libcurl reads the list during the transfer.
  curl_slist_free_all(headers);

  // The order matters: a finished stream wins even over a stop, and a stop wins over any error the
  // cancelled transfer left behind.
  if (transfer.success() && transfer.decoder.done()) return transfer.decoder.finish();
  if (stop.stop_requested()) return Error("Request cancelled");
  if (transfer.callback_failure) return Error(*transfer.callback_failure).context("Stream error");
  // No final head means the server never answered, so the cause is either a time limit or a
  // connection error.
  if (!transfer.head_complete) {
    Error cause = outcome.timed_out ? *outcome.timed_out : transport_error(outcome.rc, error_text);
    return cause.context("Failed to connect to llama-server");
  }
  if (!transfer.success()) {
    // Capping makes on_body return 0, so libcurl reports a write error; error_body_capped still
    // lets that body be shown, while a body cut short by a timeout or a broken connection is not.
    bool read = (outcome.rc == CURLE_OK && !outcome.timed_out) || transfer.error_body_capped;
    std::string text = read ? decode_body(transfer.error_body, transfer.content_type) : "";
    if (settings_.api_key) text = settings_.api_key->redacted(text);  // before it is shortened
    std::string message = fmt::format("llama-server returned {}: {}", status_line(transfer.status),
                                      error_excerpt(text, settings_.stream.max_error_text_bytes));
    if (transfer.status == 401 || transfer.status == 403) {
      message += " " + key_hint(settings_.api_key);
    }
    return Error(message, refusal_of(transfer.status, text));
  }
  if (outcome.timed_out) return outcome.timed_out->context("Stream error");
  if (outcome.rc != CURLE_OK) {
    return transport_error(outcome.rc, error_text).context("Stream error");
  }
  // A 2xx stream that ended cleanly before the end marker; finish decides what that yields.
  return transfer.decoder.finish();
}

}  // namespace llm
