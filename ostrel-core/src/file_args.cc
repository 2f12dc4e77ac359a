// File-argument rules by command base name. The rules see the words bash
// passes to the command: each argument's braces are expanded first, and each
// resulting word is judged on its own (so the last word after expansion is
// where cp writes). A path that cannot be normalised (an unresolvable
// variable, a backtick substitution, a glob that may match "..", a word that
// expands into too many) counts as outside the project where the command
// writes or deletes it, and is exec-dynamic where the command reads it or
// changes its mode: it may name any file, a credential among them. find and
// the programs whose options say what they write (sed -i, ln, tar, ...) have
// rules of their own in find_args and writer_args.
#include "file_args.h"

#include <algorithm>
#include <optional>

#include "find_args.h"
#include "paths.h"
#include "shell_words.h"
#include "writer_args.h"

namespace ostrel_core {
namespace {

using Word = PathWord;
using Words = std::span<const Word>;

bool is_inside_or_scratch(std::string_view path, const Context& context) {
  return is_inside_repo(path, context) || is_scratch_path(path);
}

bool is_path_word(std::string_view pattern) {
  return pattern.empty() || pattern[0] != '-';
}

std::vector<Word> path_words(Words words) {
  std::vector<Word> paths;
  std::copy_if(words.begin(), words.end(), std::back_inserter(paths),
               [](const Word& w) { return is_path_word(w.pattern); });
  return paths;
}

std::optional<std::string> normalize(const Word& word, std::string_view pattern,
                                     const Context& context) {
  return normalize_word(word, pattern, context);
}

std::optional<std::string> normalize(const Word& word, const Context& context) {
  return normalize_word(word, word.pattern, context);
}

// A path the command reads: a credential location is a secret read.
void read_path(const Word& word, std::string_view pattern, const Context& context,
               CapabilitySet& capabilities) {
  auto path = normalize(word, pattern, context);
  if (!path) {
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  add_secret(*path, context, capabilities);
}

void delete_paths(Words paths, std::span<const std::string> patterns, const Context& context,
                  CapabilitySet& capabilities) {
  for (const Word& word : paths) delete_word(word, word.pattern, context, capabilities);
  // rm $X or rm -`...` with no path argument: what is deleted is unknown.
  bool substitutes = std::any_of(patterns.begin(), patterns.end(),
                                 [](std::string_view p) { return has_unquoted(p, "$`"); });
  if (paths.empty() && substitutes) capabilities.insert(Capability::ExecDynamic);
}

// The last path is the destination, the others are sources that are read.
void copy_paths(Words paths, const Context& context, CapabilitySet& capabilities) {
  if (paths.empty()) return;
  for (const Word& source : paths.first(paths.size() - 1)) {
    read_path(source, source.pattern, context, capabilities);
  }
  auto destination = normalize(paths.back(), context);
  if (!destination) {
    capabilities.insert(Capability::WriteOutsideRepo);
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  add_secret(*destination, context, capabilities);
  capabilities.insert(write_capability(*destination, context));
}

void write_paths(Words paths, const Context& context, CapabilitySet& capabilities) {
  for (const Word& word : paths) {
    auto path = normalize(word, context);
    capabilities.insert(path ? write_capability(*path, context) : Capability::WriteOutsideRepo);
  }
}

void change_mode_of_paths(Words paths, const Context& context, CapabilitySet& capabilities) {
  for (const Word& word : paths) {
    auto path = normalize(word, context);
    capabilities.insert(path ? write_capability(*path, context) : Capability::ExecDynamic);
  }
}

void read_paths(Words paths, const Context& context, CapabilitySet& capabilities) {
  for (const Word& word : paths) read_path(word, word.pattern, context, capabilities);
}

// dd names its files in operands: of= is written, if= is read.
void dd_operands(Words words, const Context& context, CapabilitySet& capabilities) {
  for (const Word& word : words) {
    std::string_view arg = word.pattern;
    if (arg.size() < 3) continue;
    std::string_view operand = arg.substr(0, 3);
    if (operand == "of=") {
      auto path = normalize(word, arg.substr(3), context);
      capabilities.insert(path ? write_capability(*path, context) : Capability::WriteOutsideRepo);
    } else if (operand == "if=") {
      read_path(word, arg.substr(3), context, capabilities);
    }
  }
}

}  // namespace

std::vector<PathWord> expand_words(std::span<const std::string> patterns) {
  std::vector<Word> words;
  words.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    if (pattern.find('{') == std::string::npos) {
      words.push_back({pattern});
      continue;
    }
    auto expanded = expand_braces(pattern);
    if (!expanded) {
      words.push_back({pattern, false});
      continue;
    }
    for (std::string& word : *expanded) words.push_back({std::move(word)});
  }
  return words;
}

std::optional<std::string> normalize_word(const PathWord& word, std::string_view pattern,
                                          const Context& context) {
  if (!word.expanded) return std::nullopt;
  return normalize_path(pattern, context);
}

void write_word(const PathWord& word, std::string_view pattern, const Context& context,
                CapabilitySet& capabilities) {
  auto path = normalize_word(word, pattern, context);
  if (!path) {
    capabilities.insert(Capability::WriteOutsideRepo);
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  capabilities.insert(write_capability(*path, context));
}

void delete_word(const PathWord& word, std::string_view pattern, const Context& context,
                 CapabilitySet& capabilities) {
  auto path = normalize_word(word, pattern, context);
  if (!path) {
    capabilities.insert(Capability::DeleteOutsideRepo);
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  add_secret(*path, context, capabilities);
  capabilities.insert(delete_capability(*path, context));
}

std::vector<std::string_view> extract_path_args(std::span<const std::string> args) {
  std::vector<std::string_view> paths;
  for (std::string_view arg : args) {
    if (is_path_word(arg)) paths.push_back(arg);
  }
  return paths;
}

Capability write_capability(std::string_view path, const Context& context) {
  return is_inside_or_scratch(path, context) ? Capability::WriteInsideRepo
                                             : Capability::WriteOutsideRepo;
}

Capability delete_capability(std::string_view path, const Context& context) {
  return is_inside_or_scratch(path, context) ? Capability::DeleteInsideRepo
                                             : Capability::DeleteOutsideRepo;
}

void add_secret(std::string_view path, const Context& context, CapabilitySet& capabilities) {
  if (is_sensitive_path(path, context)) capabilities.insert(Capability::ReadSecretPath);
}

CapabilitySet classify_file_args(const ProgramRule& rule, std::span<const std::string> patterns,
                                 const Context& context) {
  CapabilitySet capabilities;
  if (rule.files == FileRule::kNoFiles) return capabilities;
  std::vector<Word> words = expand_words(patterns);
  if (rule.files == FileRule::kDd) {
    dd_operands(words, context, capabilities);
    return capabilities;
  }
  if (rule.files == FileRule::kFind) {
    classify_find_args(words, context, capabilities);
    return capabilities;
  }
  if (is_writer(rule.files)) {
    classify_writer_args(rule, words, context, capabilities);
    return capabilities;
  }
  std::vector<Word> paths = path_words(words);
  switch (rule.files) {
    case FileRule::kDelete:
      delete_paths(paths, patterns, context, capabilities);
      break;
    case FileRule::kCopy:
      copy_paths(paths, context, capabilities);
      break;
    case FileRule::kWrite:
      write_paths(paths, context, capabilities);
      break;
    case FileRule::kChangeMode:
      change_mode_of_paths(paths, context, capabilities);
      break;
    case FileRule::kRead:
      read_paths(paths, context, capabilities);
      break;
    case FileRule::kSed:
      read_paths(paths, context, capabilities);
      classify_writer_args(rule, words, context, capabilities);
      break;
    default:
      break;
  }
  return capabilities;
}

}  // namespace ostrel_core
