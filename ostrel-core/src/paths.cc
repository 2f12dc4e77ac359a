// Path rules: expansion and lexical normalisation of path texts, and the
// predicates that place a normalised path.
#include "paths.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <vector>

#include "ostrel_core/secrets.h"
#include "path_case.h"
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
  if (!contains_any(text, "`*?[")) return true;  // the usual case
  return !has_unquoted(text, "`") && !has_dot_glob(text);
}

// Resolves "." and ".." component by component. A ".." right after the root
// stays at the root, as it does in the file system; in a relative path one
// that has no normal name before it to remove stays in the path.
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
    } else if (name != ".." || !absolute) {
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

// Whether the text begins with the prefix, ignoring the letter case of
// ASCII letters (on both sides).
bool starts_with_any_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether a path needs its "." and ".." components resolved, or repeated
// or trailing "/" removed.
bool needs_normalizing(std::string_view path) {
  return path.find("//") != std::string_view::npos || path.find("/.") != std::string_view::npos ||
         (path.size() > 1 && path.back() == '/') || !starts_with(path, "/");
}

// `below_home` ("/.ssh/id_rsa", lower-cased) is the secret location or, for a
// folder, the folder itself or below it.
bool is_secret_location(std::string_view below_home) {
  if (!starts_with(below_home, "/")) return false;
  below_home.remove_prefix(1);
  for (const SecretLocation& location : secret_locations()) {
    if (!starts_with_any_case(below_home, location.below_home)) continue;
    std::string_view rest = below_home.substr(location.below_home.size());
    if (rest.empty() || (location.is_folder && starts_with(rest, "/"))) return true;
  }
  return false;
}

// The names of a normalised path, root left out.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> names;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) names.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return names;
}

// Whether the glob's names, from `first` on, match the location's names
// (`names`, as in the table, any letter case) one by one, as bash matches
// them: a leading "." only by a literal one. A folder is matched by the glob
// of the folder itself or of anything below it.
bool glob_matches_location(std::span<const std::string_view> glob, size_t first,
                           std::string_view names, bool is_folder) {
  std::string lower = ascii_lowered(names);
  std::vector<std::string_view> wanted = components(lower);
  if (glob.size() - first < wanted.size()) return false;
  if (!is_folder && glob.size() - first > wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    std::string pattern(glob[first + i]);
    std::string name(wanted[i]);
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD | FNM_NOESCAPE) != 0) return false;
  }
  return true;
}

// `name` in any letter case of ASCII letters.
bool is_sensitive_file_name(std::string_view name) {
  auto is = [&](std::string_view wanted) {
    return name.size() == wanted.size() && starts_with_any_case(name, wanted);
  };
  return is(".env") || is("credentials.json") || starts_with_any_case(name, ".env.") ||
         starts_with_any_case(name, "service-account");
}

// The test of is_sensitive_path on texts of ASCII only, without lower-casing
// them.
bool is_sensitive_ascii_path(std::string_view path, std::string_view home) {
  if (starts_with_any_case(path, home) && is_secret_location(path.substr(home.size()))) {
    return true;
  }
  size_t slash = path.rfind('/');
  std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (last.empty() || last == "..") return false;
  return is_sensitive_file_name(last);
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
                                      std::string& out, bool as_pattern) {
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
  std::string_view name = text.substr(name_start, length);
  if (auto glob = resolve_glob(name, context)) {
    out += as_pattern ? std::string(*glob) : unquote_pattern(*glob);
    return end;
  }
  auto value = resolve_var(name, context);
  if (!value) return std::nullopt;
  out += as_pattern ? quote_pattern(*value) : std::string(*value);
  return end;
}

std::optional<std::string_view> resolve_glob(std::string_view name, const Context& context) {
  if (context.globs.empty()) return std::nullopt;
  auto it = context.globs.find(std::string(name));
  if (it == context.globs.end()) return std::nullopt;
  return std::string_view(it->second);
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
  return normalize_glob(text, context);
}

std::optional<std::string> normalize_glob(std::string_view text, const Context& context) {
  if (has_unquoted(text, "`")) return std::nullopt;
  auto expanded = expand_path_text(text, context);
  if (!expanded) return std::nullopt;
  std::string path;
  if (starts_with(*expanded, "/")) {
    path = std::move(*expanded);
  } else {
    const std::string& cwd = context.cwd.native();
    if (cwd.empty()) return std::nullopt;  // where relative paths land is unknown
    path.reserve(cwd.size() + 1 + expanded->size());
    path.append(cwd).append(1, '/').append(*expanded);
  }
  if (!needs_normalizing(path)) return path;
  return normalize_lexically(path);
}

bool is_inside_repo(std::string_view path, const Context& context) {
  const std::string& root_text = context.repo_root.native();
  if (file_names_ignore_case()) {
    std::string lower_path = lowered(path);
    std::string lower_root = lowered(root_text);
    if (!starts_with(lower_path, lower_root)) return false;
    return lower_path.size() == lower_root.size() || lower_path[lower_root.size()] == '/';
  }
  if (!starts_with(path, root_text)) return false;
  return path.size() == root_text.size() || path[root_text.size()] == '/';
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
  if (is_ascii(path) && is_ascii(context.home)) return is_sensitive_ascii_path(path, context.home);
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

bool glob_may_name_secret(std::string_view glob, const Context& context) {
  std::string lower_glob = lowered(glob);
  std::string lower_home = lowered(context.home);
  std::vector<std::string_view> names = components(lower_glob);
  std::vector<std::string_view> home = components(lower_home);
  if (names.size() < home.size()) return false;
  for (size_t i = 0; i < home.size(); ++i) {
    std::string pattern(names[i]);
    std::string name(home[i]);
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD | FNM_NOESCAPE) != 0) return false;
  }
  if (names.size() == home.size()) return false;  // the home directory itself
  // Every location's first name begins with "." or is "library": a glob's
  // name there that is plain text and neither cannot match any.
  std::string_view next = names[home.size()];
  bool plain = next.find_first_of("*?[") == std::string_view::npos;
  if (plain && !next.starts_with(".") && next != "library") return false;
  for (const SecretLocation& location : secret_locations()) {
    if (glob_matches_location(names, home.size(), location.below_home, location.is_folder)) {
      return true;
    }
  }
  return false;
}

bool plants_git_code(std::string_view path) {
  bool mentions_git = false;
  for (size_t at = path.find('.'); at != std::string_view::npos && !mentions_git;
       at = path.find('.', at + 1)) {
    mentions_git = starts_with_any_case(path.substr(at), ".git");
  }
  if (!mentions_git) return false;
  std::string lower_path = ascii_lowered(path);
  std::vector<std::string_view> names = components(lower_path);
  auto git = std::find(names.rbegin(), names.rend(), ".git");
  if (git == names.rend()) return false;
  auto below = git.base();  // the names after the last .git
  if (below == names.end()) return true;
  if (names.back() == "config") return true;
  return std::find(below, names.end(), "hooks") != names.end();
}

std::string parent_folder(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string_view::npos) return "/";
  return std::string(path.substr(0, slash));
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_dev_null(std::string_view path) {
  return path == "/dev/null" || path == "/dev/zero" || path == "/dev/random" ||
         path == "/dev/urandom";
}

}  // namespace ostrel_core
