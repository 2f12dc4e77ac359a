// File-argument rules: what a command does to the paths among its arguments
// (deletes, writes, changes the mode of, or reads them), judged by where each
// path points.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "option_words.h"
#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"
#include "programs.h"

namespace ostrel_core {

// Judgements on a normalised path: inside the project or a scratch directory
// versus anywhere else, and credential locations. add_write also counts
// writing where git keeps hooks and settings as exec-dynamic.
Capability write_capability(std::string_view path, const Context& context);
void add_write(std::string_view path, const Context& context, CapabilitySet& capabilities);
Capability delete_capability(std::string_view path, const Context& context);
void add_secret(std::string_view path, const Context& context, CapabilitySet& capabilities);

// A write to a path that cannot be known: it counts as outside the project,
// and as exec-dynamic since it may plant code that git runs.
void add_unknown_write(CapabilitySet& capabilities);

// One argument word after brace expansion, in pattern form (shell_words.h).
// A word that would expand into too many stays whole and cannot be
// normalised.
struct PathWord {
  std::string pattern;
  bool expanded = true;
};

// The words bash makes of the arguments by brace expansion, in order.
std::vector<PathWord> expand_words(std::span<const std::string> patterns);

// The path that the word, or the part `pattern` of it, names; nothing when it
// cannot be known.
std::optional<std::string> normalize_word(const PathWord& word, std::string_view pattern,
                                          const Context& context);

// The folder a program works in after its change-folder options (make -C DIR,
// patch -d DIR), each taken relative to the one before; nothing when one
// cannot be read, and then what the program writes could be anywhere.
std::optional<Context> folder_after(std::span<const PathWord> words,
                                    std::span<const Option> options,
                                    bool (*changes_folder)(const Option&), const Context& context);

// The words' patterns, for reading their options.
std::vector<std::string_view> patterns_of(std::span<const PathWord> words);

// secret(p) for a path a word or part of it names that the program reads; a
// path that cannot be known is exec-dynamic.
void read_word(const PathWord& word, std::string_view pattern, const Context& context,
               CapabilitySet& capabilities);

// write(p), or delete(p) with secret(p), for the path a word or part of it
// names. A path that cannot be known is outside the project and
// exec-dynamic.
void write_word(const PathWord& word, std::string_view pattern, const Context& context,
                CapabilitySet& capabilities);
void delete_word(const PathWord& word, std::string_view pattern, const Context& context,
                 CapabilitySet& capabilities);

// The capabilities the program needs for its file arguments, given in
// pattern form (argument_patterns); nothing for programs without a file rule.
// Command texts that a script in the arguments runs go to `texts` (without
// it they are exec-dynamic).
CapabilitySet classify_file_args(const ProgramRule& rule, std::span<const std::string> patterns,
                                 const Context& context, CommandTexts* texts = nullptr);

// git's file rule (git_files.cc).
void classify_git_files(std::span<const PathWord> words, const Context& context,
                        CapabilitySet& capabilities);

}  // namespace ostrel_core
