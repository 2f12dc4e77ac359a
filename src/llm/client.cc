#include "llm/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "json_text.h"
#include "utf8.h"

namespace llm {

struct LlmClient::Transport {
  CURL* easy = curl_easy_init();
  ~Transport() { curl_easy_cleanup(easy); }
};

namespace {

// Everything one request collects while libcurl drives it.
struct Transfer {
  Transfer(CURL* easy, const StreamCallback& on_event, std::stop_token stop)
      : easy(easy), decoder(on_event), stop(std::move(stop)) {}
  CURL* easy;
  StreamDecoder decoder;
  std::stop_token stop;
  long status = 0;
  bool head_complete = false;
  bool ended_after_done = false;
  std::string content_type;
  std::string error_body;
  std::optional<std::string> callback_failure;

  bool success() const { return status >= 200 && status <= 299; }
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->head_complete = false;  // a new response head (after an interim 1xx one)
    t->content_type.clear();
  } else if (line == "\r\n" || line == "\n") {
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
  if (!t->success()) {
    t->error_body.append(piece);
    return piece.size();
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
  return piece.size();
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

// The body as text, in the character set its Content-Type names (UTF-8 when none).
std::string decode_body(const std::string& body, const std::string& content_type) {
  std::string type = lower(content_type);
  auto at = type.find("charset=");
  std::string charset = at == std::string::npos ? "utf-8" : type.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; "));
  std::erase(charset, '"');
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" ||
      charset == "windows-1252") {
    std::string out;
    for (unsigned char c : body) utf8::append(out, c);
    return out;
  }
  return utf8::lossy(body);
}

void set_request_options(CURL* easy, const std::string& url, const std::string& body,
                         curl_slist* headers, Transfer& transfer, char* error_text) {
  curl_easy_reset(easy);  // keeps the open connections
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
}

Error transport_error(CURLcode rc, const char* detail) {
  return Error(detail[0] ? detail : curl_easy_strerror(rc));
}

}  // namespace

LlmClient::LlmClient(std::string base_url, std::string model_name)
    : base_url_(std::move(base_url)),
      model_name_(std::move(model_name)),
      transport_(std::make_unique<Transport>()) {}

LlmClient::~LlmClient() = default;
LlmClient::LlmClient(LlmClient&&) noexcept = default;
LlmClient& LlmClient::operator=(LlmClient&&) noexcept = default;

std::string LlmClient::request_body(const std::vector<Message>& messages,
                                    const nlohmann::json& tools) const {
  nlohmann::json wire = nlohmann::json::array();
  for (const Message& m : messages) wire.push_back(to_json(m));
  nlohmann::json body = {
      {"model", model_name_}, {"messages", std::move(wire)}, {"tools", tools},
      {"stream", true},       {"temperature", 0.1},          {"tool_choice", "auto"},
  };
  return compact_json(body);
}

Result<Message> LlmClient::chat_completion(const std::vector<Message>& messages,
                                           const nlohmann::json& tools,
                                           const StreamCallback& on_event, std::stop_token stop) {
  std::string body = request_body(messages, tools);
  std::string url = fmt::format("{}/v1/chat/completions", base_url_);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for long bodies
  Transfer transfer(transport_->easy, on_event, stop);
  char error_text[CURL_ERROR_SIZE] = "";
  set_request_options(transport_->easy, url, body, headers, transfer, error_text);
  CURLcode rc = curl_easy_perform(transport_->easy);
  curl_slist_free_all(headers);

  if (transfer.success() && transfer.decoder.done()) return transfer.decoder.finish();
  if (stop.stop_requested()) return Error("Request cancelled");
  if (transfer.callback_failure) return Error(*transfer.callback_failure).context("Stream error");
  if (!transfer.head_complete) {
    return transport_error(rc, error_text).context("Failed to connect to llama-server");
  }
  if (!transfer.success()) {
    std::string text =
        rc == CURLE_OK ? decode_body(transfer.error_body, transfer.content_type) : "";
    return Error(fmt::format("llama-server returned {}: {}", status_line(transfer.status), text));
  }
  if (rc != CURLE_OK) return transport_error(rc, error_text).context("Stream error");
  return transfer.decoder.finish();
}

}  // namespace llm
