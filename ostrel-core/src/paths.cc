// Path rules: expansion and lexical normalisation of path texts, and the
// predicates that place a normalised path.
#include "paths.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <vector>

#include "ostrel_core/secrets.h"
#include "shell_words.h"
#include "unicode.h"

namespace ostrel_core {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Step one of normalisation: "~" at the start and variables replaced, quoted
// characters taken literally.
std::optional<std::string> expand_path_text(std::string_view text, const Context& context) {
  std::string out;
  size_t pos = 0;
  if (text == "~" || starts_with(text, "~/")) {
    out = context.home;
    pos = 1;
  }
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\\' && pos + 1 < text.size()) {
      out += text[pos + 1];
      pos += 2;
    } else if (c == '$') {
      auto next = expand_variable(text, pos, context, out);
      if (!next) return std::nullopt;
      pos = *next;
    } else {
      out += c;
      ++pos;
    }
  }
  return out;
}

// Whether a component, read as a glob pattern, could match "." or "..".
// Only a component that begins with a "." and holds an unquoted glob
// character can: a leading dot is only ever matched by a literal one. Where
// bash lacks globskipdots (before 5.2; 3.2 ships with macOS) ".?", ".*" and
// ".[.]" match "..", so such a path may climb anywhere; ".*.swp" and ".git*"
// cannot.
bool may_match_dot_or_dot_dot(std::string_view component) {
  bool dot_first = starts_with(component, ".") || starts_with(component, "\\.");
  if (!dot_first || !has_unquoted(component, "*?[")) return false;
  std::string pattern(component);
  return fnmatch(pattern.c_str(), ".", 0) == 0 || fnmatch(pattern.c_str(), "..", 0) == 0;
}

// Whether some component of the path may match "." or "..". A quoted "/"
// separates components as well.
bool has_dot_glob(std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    bool quoted_slash = text.substr(i, 2) == "\\/";
    if (i < text.size() && text[i] == '\\' && !quoted_slash) {
      ++i;  // the quoted character belongs to the component
      continue;
    }
    if (i < text.size() && text[i] != '/' && !quoted_slash) continue;
    if (may_match_dot_or_dot_dot(text.substr(start, i - start))) return true;
    if (quoted_slash) ++i;
    start = i + 1;
  }
  return false;
}

// Whether the path can be known from the text: the output of a backtick
// substitution cannot be, and a glob beginning with "." may match "..".
bool names_known_path(std::string_view text) {
  if (text.find_first_of("`*?[") == std::string_view::npos) return true;  // the usual case
  return !has_unquoted(text, "`") && !has_dot_glob(text);
}

// Resolves "." and ".." component by component; a ".." that has no normal
// name before it to remove stays in the path.
std::string normalize_lexically(std::string_view path) {
  bool absolute = starts_with(path, "/");
  std::vector<std::string_view> names;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view name = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty() || name == ".") continue;
    if (name == ".." && !names.empty() && names.back() != "..") {
      names.pop_back();
    } else {
      names.push_back(name);
    }
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '/';
    out += names[i];
  }
  return out;
}

// Lower-cased text; text that is not valid UTF-8 counts as empty.
std::string lowered(std::string_view text) {
  return to_lower(text).value_or("");
}

// `below_home` ("/.ssh/id_rsa", lower-cased) is the secret location or, for a
// folder, below it.
bool is_secret_location(std::string_view below_home) {
  if (!starts_with(below_home, "/")) return false;
  below_home.remove_prefix(1);
  for (const SecretLocation& location : secret_locations()) {
    if (!starts_with(below_home, location.below_home)) continue;
    std::string_view rest = below_home.substr(location.below_home.size());
    if (location.is_folder ? starts_with(rest, "/") : rest.empty()) return true;
  }
  return false;
}

bool is_sensitive_file_name(std::string_view name) {
  return name == ".env" || name == "credentials.json" || starts_with(name, ".env.") ||
         starts_with(name, "service-account");
}

}  // namespace

size_t variable_name_length(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size()) {
    size_t length;
    char32_t c = decode_utf8(text, end, &length);
    if (c != '_' && (c == kInvalidCodePoint || !is_alphanumeric(c))) break;
    end += length;
  }
  return end - pos;
}

std::optional<size_t> expand_variable(std::string_view text, size_t pos, const Context& context,
                                      std::string& out) {
  if (pos + 1 >= text.size()) return std::nullopt;
  bool braced = text[pos + 1] == '{';
  size_t name_start = pos + (braced ? 2 : 1);
  size_t length = variable_name_length(text, name_start);
  size_t end = name_start + length;
  if (braced) {
    if (end >= text.size() || text[end] != '}') return std::nullopt;
    ++end;
  } else if (length == 0) {
    return std::nullopt;
  }
  auto value = resolve_var(text.substr(name_start, length), context);
  if (!value) return std::nullopt;
  out += *value;
  return end;
}

std::optional<std::string_view> resolve_var(std::string_view name, const Context& context) {
  if (name == "HOME") return std::string_view(context.home);
  if (context.vars.empty()) return std::nullopt;  // the policy's case: no lookup, no copy
  auto it = context.vars.find(std::string(name));
  if (it == context.vars.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string> normalize_path(std::string_view text, const Context& context) {
  if (!names_known_path(text)) return std::nullopt;
  auto expanded = expand_path_text(text, context);
  if (!expanded) return std::nullopt;
  if (starts_with(*expanded, "/")) return normalize_lexically(*expanded);
  return normalize_lexically(context.cwd.string() + "/" + *expanded);
}

bool is_inside_repo(std::string_view path, const Context& context) {
  std::string lower_path = lowered(path);
  std::string lower_root = lowered(context.repo_root.string());
  if (!starts_with(lower_path, lower_root)) return false;
  return lower_path.size() == lower_root.size() || lower_path[lower_root.size()] == '/';
}

bool is_scratch_path(std::string_view path) {
  for (std::string_view root : {"/tmp", "/var/tmp", "/private/tmp"}) {
    if (path == root) return true;
    if (starts_with(path, root) && path.size() > root.size() && path[root.size()] == '/')
      return true;
  }
  return false;
}

bool is_sensitive_path(std::string_view path, const Context& context) {
  std::string lower_path = lowered(path);
  std::string lower_home = lowered(context.home);
  std::string_view below_home;
  if (starts_with(lower_path, lower_home)) {
    below_home = std::string_view(lower_path).substr(lower_home.size());
    if (is_secret_location(below_home)) return true;
  }
  size_t slash = lower_path.rfind('/');
  std::string_view last =
      std::string_view(lower_path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last == "..") return false;
  return is_sensitive_file_name(last);
}

bool is_dev_null(std::string_view path) {
  return path == "/dev/null" || path == "/dev/zero" || path == "/dev/random" ||
         path == "/dev/urandom";
}

}  // namespace ostrel_core
