// Where a path written in a command points and what kind of place that is:
// inside the project, a scratch directory, a credential location, or a device
// that discards or produces data. Everything works on text: nothing is looked
// up in the file system and symbolic links are not followed.
#pragma once

#include <optional>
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

// Expands the variable $NAME or ${NAME} whose "$" stands at `pos` onto `out`;
// returns the position after it, or nothing when it cannot be read or
// resolved.
std::optional<size_t> expand_variable(std::string_view text, size_t pos, const Context& context,
                                      std::string& out);

// The absolute, lexically normalised path one word stands for ("~" and
// variables expanded, relative paths joined to cwd, "." and ".." resolved);
// nothing when a variable cannot be resolved or a "$" cannot be read as one,
// or when the text holds a backtick substitution or a component that, as a
// glob, may match "." or ".." (".?", ".*", ".[.]"). The word is in pattern form
// (shell_words.h): a backslash quotes the character after it, so "\$" and
// "\~" are plain characters. Braces are plain characters too: brace expansion
// comes first and makes the words judged here.
std::optional<std::string> normalize_path(std::string_view text, const Context& context);

// At or below repo_root, ignoring letter case; a sibling folder whose name
// merely begins with the root's name is outside.
bool is_inside_repo(std::string_view path, const Context& context);

// /tmp, /var/tmp, /private/tmp and everything below them (case-sensitive).
bool is_scratch_path(std::string_view path);

// A credential location: below the home directory's secret folders, one of
// its credential files, or a .env / credentials.json / service-account* file
// anywhere.
bool is_sensitive_path(std::string_view path, const Context& context);

// A device that discards or produces data: /dev/null, /dev/zero, /dev/random,
// /dev/urandom.
bool is_dev_null(std::string_view path);

}  // namespace ostrel_core
