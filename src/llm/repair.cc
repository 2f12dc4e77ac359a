#include "llm/repair.h"

#include "utf8.h"

namespace llm {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  text = std::move(out);
}

std::string remove_trailing_commas(std::string text) {
  for (;;) {
    std::string before = text;
    replace_all(text, ",}", "}");
    replace_all(text, ",]", "]");
    text = regex_lite_trailing_comma(text, '}');
    text = regex_lite_trailing_comma(text, ']');
    if (text == before) return text;
  }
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
  std::string text = escape_raw_line_feeds_in_strings(remove_trailing_commas(std::string(trimmed)));
  if (parses_as_json(text)) return text;
  if (text.empty() || text.front() != '{') {
    std::string wrapped = "{" + text + "}";
    if (parses_as_json(wrapped)) return wrapped;
  }
  return text;
}

Result<nlohmann::json> parse_tool_args(std::string_view text) {
  std::string repaired = repair_json(text);
  try {
    return nlohmann::json::parse(repaired);
  } catch (const nlohmann::json::parse_error& e) {
    return Error(e.what()).context("Failed to parse tool call arguments after repair");
  }
}

}  // namespace llm
