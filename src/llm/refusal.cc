#include "llm/refusal.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace llm {
namespace {

// How servers say a request does not fit: llama-server's message and error
// type, the OpenAI error code, and the wording OpenAI and vLLM share.
constexpr std::array kOverflowPhrases = {
    std::string_view("exceeds the available context size"),
    std::string_view("exceed_context_size_error"),
    std::string_view("context_length_exceeded"),
    std::string_view("maximum context length"),
};

bool contains_folded(std::string_view text, std::string_view phrase) {
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(text.begin(), text.end(), phrase.begin(), phrase.end(), same) != text.end();
}

}  // namespace

ErrorKind refusal_kind(std::string_view said) {
  for (std::string_view phrase : kOverflowPhrases) {
    if (contains_folded(said, phrase)) return ErrorKind::ContextOverflow;
  }
  if (contains_folded(said, "reasoning_content")) return ErrorKind::ReasoningRejected;
  return ErrorKind::Other;
}

}  // namespace llm
