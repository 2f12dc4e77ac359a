// Mending slightly malformed tool-call arguments: trailing commas, raw line
// feeds inside strings, and members written without the enclosing braces.
// Nothing else is repaired.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.h"

namespace llm {

// Never fails; the result need not be valid JSON.
std::string repair_json(std::string_view text);

// Drops every comma whose next non-whitespace character is `closer`.
std::string regex_lite_trailing_comma(std::string_view text, char closer);

// repair_json, then parse. Fails with "Failed to parse tool call arguments after repair".
Result<nlohmann::json> parse_tool_args(std::string_view text);

// True when the text is one complete JSON value.
bool parses_as_json(std::string_view text);

}  // namespace llm
