#include "llm/repair.h"

#include "llm/json_depth.h"
#include "llm/limits.h"
#include "utf8.h"

namespace llm {
namespace {

// Drops every comma that is followed, past other commas and white space, by
// "}" or "]". This is where repeating the removal of ",}" and ",]" and of the
// commas before a closer that only white space separates ends up: each round
// frees the comma before the one it removed. Found in one pass here by holding
// each run of commas and white space until the character after it is known.
std::string remove_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string run;  // commas and white space since the last other character
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ',') {
      run += ',';
      ++i;
      continue;
    }
    size_t len;
    char32_t c = utf8::decode_at(text, i, &len);
    if (utf8::is_whitespace(c)) {
      run.append(text.substr(i, len));
    } else {
      if (c == '}' || c == ']') std::erase(run, ',');
      out += run;
      run.clear();
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out + run;
}

std::string escape_raw_line_feeds_in_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (c == '"' && !escaped) in_string = !in_string;
    if (c == '\n' && in_string && !escaped) {
      out += "\\n";
      escaped = false;
      continue;
    }
    out += c;
    escaped = c == '\\' && !escaped;
  }
  return out;
}

}  // namespace

bool parses_as_json(std::string_view text) {
  return nlohmann::json::accept(text);
}

std::string regex_lite_trailing_comma(std::string_view text, char closer) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',') {
      out += text[i];
      continue;
    }
    size_t next = i + 1;
    while (next < text.size()) {
      size_t len;
      if (!utf8::is_whitespace(utf8::decode_at(text, next, &len))) break;
      next += len;
    }
    if (next < text.size() && text[next] == closer) continue;  // drop the comma
    out += ',';
  }
  return out;
}

std::string repair_json(std::string_view input) {
  std::string_view trimmed = utf8::trim(input);
  if (parses_as_json(trimmed)) return std::string(trimmed);
  std::string text = escape_raw_line_feeds_in_strings(remove_trailing_commas(trimmed));
  if (parses_as_json(text)) return text;
  if (text.empty() || text.front() != '{') {
    std::string wrapped = "{" + text + "}";
    if (parses_as_json(wrapped)) return wrapped;
  }
  return text;
}

Result<nlohmann::json> parse_tool_args(std::string_view text) {
  std::string repaired = repair_json(text);
  if (!json_depth_within(repaired, kMaxJsonDepth)) {
    return json_too_deep(kMaxJsonDepth).context("Failed to parse tool call arguments after repair");
  }
  try {
    return nlohmann::json::parse(repaired);
  } catch (const nlohmann::json::parse_error& e) {
    return Error(e.what()).context("Failed to parse tool call arguments after repair");
  }
}

}  // namespace llm
