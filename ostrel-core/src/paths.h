// Where a path written in a command points and what kind of place that is:
// inside the project, a scratch directory, a credential location, or a device
// that discards or produces data. Everything works on text: nothing is looked
// up in the file system and symbolic links are not followed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ostrel_core/context.h"

namespace ostrel_core {

// Length in bytes of the run of Unicode letters, digits and "_" at `pos`: the
// name of a variable written after "$" or "${".
size_t variable_name_length(std::string_view text, size_t pos);

// The value of a shell variable the classifier knows: HOME is the context's
// home, any other name comes from the context's vars.
std::optional<std::string_view> resolve_var(std::string_view name, const Context& context);

// The glob a variable stands for one match of (a loop over a glob binds it),
// in pattern form.
std::optional<std::string_view> resolve_glob(std::string_view name, const Context& context);

// Expands the variable $NAME or ${NAME} whose "$" stands at `pos` onto `out`;
// returns the position after it, or nothing when it cannot be read or
// resolved. `as_pattern`: the value goes out in pattern form (quoted, but a
// glob a variable stands for stays a glob).
std::optional<size_t> expand_variable(std::string_view text, size_t pos, const Context& context,
                                      std::string& out, bool as_pattern = false);

// The absolute, lexically normalised path one word stands for ("~" and
// variables expanded, relative paths joined to cwd, "." and ".." resolved);
// nothing when a variable cannot be resolved or a "$" cannot be read as one,
// or when the text holds a backtick substitution or a component that, as a
// glob, may match "." or ".." (".?", ".*", ".[.]"). The word is in pattern form
// (shell_words.h): a backslash quotes the character after it, so "\$" and
// "\~" are plain characters. Braces are plain characters too: brace expansion
// comes first and makes the words judged here.
// A relative path cannot be placed when the context's cwd is empty (a folder
// that cannot be known). A ".." above the root stays at the root.
std::optional<std::string> normalize_path(std::string_view text, const Context& context);

// The same for a word that is a glob, for matching it against places: a
// component that may match ".." is kept as written instead of failing.
std::optional<std::string> normalize_glob(std::string_view text, const Context& context);

// At or below repo_root, ignoring letter case only where the platform's file
// system does; a sibling folder whose name merely begins with the root's name
// is outside.
bool is_inside_repo(std::string_view path, const Context& context);

// /tmp, /var/tmp, /private/tmp and everything below them (case-sensitive).
bool is_scratch_path(std::string_view path);

// A credential location: below the home directory's secret folders, one of
// its credential files, or a .env / credentials.json / service-account* file
// anywhere.
bool is_sensitive_path(std::string_view path, const Context& context);

// Whether a normalised glob (unquoted, as normalize_glob gives it) can match
// one of the credential locations below the home directory, or a path below
// one of its folders.
bool glob_may_name_secret(std::string_view glob, const Context& context);

// Whether writing the path plants code that git runs later: a hook (below a
// .git folder's hooks), a .git folder's config, or the .git folder or file
// itself.
bool plants_git_code(std::string_view path);

// The folder a normalised path is in: "/" for a name at the root or a
// path without "/".
std::string parent_folder(std::string_view path);

// ASCII letters lower-cased; every other byte (UTF-8 included) unchanged.
inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lowered(std::string_view text);

// A device that discards or produces data: /dev/null, /dev/zero, /dev/random,
// /dev/urandom.
bool is_dev_null(std::string_view path);

}  // namespace ostrel_core
