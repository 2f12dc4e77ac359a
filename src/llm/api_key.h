// The key for a model server that wants one (llama-server started with
// --api-key, vLLM, hosted services). It is read from the environment, never
// from the command line, where other users could read it in the process list.
// It leaves the program only as the "Authorization: Bearer" header of the
// requests to a remote server, and it has no text form of its own, so it
// cannot reach a message, a log or the screen by mistake.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace llm {

// Looked at in this order when no variable is named.
inline constexpr std::string_view kDefaultKeyVariables[] = {"QUILLOMERE_API_KEY", "OPENAI_API_KEY"};

class ApiKey {
 public:
  ApiKey(std::string variable, std::string secret);

  // The environment variable the key came from.
  const std::string& variable() const { return variable_; }
  // The request header that carries it.
  std::string header() const;
  // The text with the key taken out wherever it appears, also cut short at
  // the end of a shortened text: servers may echo it in their errors.
  std::string redacted(std::string_view text) const;

 private:
  std::string variable_;
  std::string secret_;
};

// An environment variable's value; nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_environment(const std::string& name);

// The key to send. With `named` (the --api-key-env value) that variable must
// hold one; otherwise the first default variable that is set and not empty,
// or no key. A key holding a control character is refused: it would break
// the request head, or add lines of its own to it.
Result<std::optional<ApiKey>> api_key_from_environment(
    const std::optional<std::string>& named, const Environment& environment = process_environment);

}  // namespace llm
