/*
 * Reads the API key from the environment, checks it, builds its request header and takes it out of
 * texts. A named variable must be set and not empty; otherwise each default variable is tried in
 * turn, empty ones skipped, and finding no key is not an error. Every key found passes through
 * checked, which refuses control characters.
 */
#include "llm/api_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace llm {
namespace {

// A piece of the key this long, cut off where a text was shortened, is still
// taken out; shorter keys only whole.
constexpr size_t kShortestPiece = 8;
constexpr std::string_view kStandIn = "[API key]";

// Bytes 0x00–0x1F and 0x7F count; bytes 0x80 and above pass, so UTF-8 text is allowed.
bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

Result<std::optional<ApiKey>> checked(const std::string& variable, std::string secret) {
  if (has_control_character(secret)) {
    return Error(fmt::format(
        "The API key in {} holds a control character such as a line break; a key must be one "
        "line of printable text",
        variable));
  }
  return std::optional<ApiKey>(ApiKey(variable, std::move(secret)));
}

}  // namespace

ApiKey::ApiKey(std::string variable, std::string secret)
    : variable_(std::move(variable)), secret_(std::move(secret)) {}

std::string ApiKey::header() const {
  return "Authorization: Bearer " + secret_;
}

// At each position it counts how many text bytes match the key from its first byte. A run of at
// least min(key length, 8) is replaced and skipped; anything shorter copies one byte. So a 20-byte
// key cut after 12 bytes is still replaced, and key "abc" turns "abcd" into "[API key]d".
std::string ApiKey::redacted(std::string_view text) const {
  if (secret_.empty()) return std::string(text);
  size_t shortest = std::min(secret_.size(), kShortestPiece);
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t same = 0;
    while (same < secret_.size() && at + same < text.size() && text[at + same] == secret_[same]) {
      ++same;
    }
    if (same >= shortest) {
      out += kStandIn;
      at += same;
    } else {
      out += text[at++];
    }
  }
  return out;
}

std::optional<std::string> process_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<std::optional<ApiKey>> api_key_from_environment(const std::optional<std::string>& named,
                                                       const Environment& environment) {
  if (named) {
    std::optional<std::string> secret = environment(*named);
    if (!secret) {
      return Error(
          fmt::format("The environment variable {} (from --api-key-env) is not set", *named));
    }
    if (secret->empty()) {
      return Error(
          fmt::format("The environment variable {} (from --api-key-env) is empty", *named));
    }
    return checked(*named, std::move(*secret));
  }
  for (std::string_view variable : kDefaultKeyVariables) {
    std::string name(variable);
    std::optional<std::string> secret = environment(name);
    if (secret && !secret->empty()) return checked(name, std::move(*secret));
  }
  return std::optional<ApiKey>();
}

}  // namespace llm
