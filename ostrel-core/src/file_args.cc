// File-argument rules by program rule. The rules see the words bash passes
// to the command: each argument's braces are expanded first, and each
// resulting word is judged on its own (so the last word after expansion is
// where cp writes). A path that cannot be normalised (an unresolvable
// variable, a backtick substitution, a glob that may match "..", a word that
// expands into too many, a relative path after a change to an unknown
// folder) counts as outside the project where the command writes or deletes
// it, and is exec-dynamic where the command reads it or changes its mode: it
// may name any file, a credential among them. Writing where git keeps hooks
// and settings plants code that git runs later. find, the programs whose
// options say what they write (sed -i, ln, tar, ...), the script languages
// of sed and awk, git and make have rules of their own.
#include "file_args.h"

#include <algorithm>
#include <optional>

#include "awk_args.h"
#include "find_args.h"
#include "option_words.h"
#include "output_args.h"
#include "paths.h"
#include "sed_args.h"
#include "shell_words.h"
#include "writer_args.h"

namespace ostrel_core {
namespace {

using Word = PathWord;
using Words = std::span<const Word>;

bool is_inside_or_scratch(std::string_view path, const Context& context) {
  return is_inside_repo(path, context) || is_scratch_path(path);
}

std::vector<Word> path_words(Words words) {
  std::vector<Word> paths;
  std::copy_if(words.begin(), words.end(), std::back_inserter(paths),
               [](const Word& w) { return is_operand(w.pattern); });
  return paths;
}

std::optional<std::string> normalize(const Word& word, const Context& context) {
  return normalize_word(word, word.pattern, context);
}

void delete_paths(Words paths, std::span<const std::string> patterns, const Context& context,
                  CapabilitySet& capabilities) {
  for (const Word& word : paths) delete_word(word, word.pattern, context, capabilities);
  // rm $X or rm -`...` with no path argument: what is deleted is unknown.
  bool substitutes = std::any_of(patterns.begin(), patterns.end(),
                                 [](std::string_view p) { return has_unquoted(p, "$`"); });
  if (paths.empty() && substitutes) capabilities.insert(Capability::ExecDynamic);
}

// The options of cp, mv and install that decide what they write: -t DIR
// (every operand is a source), install -d (every operand is a folder it
// makes), cp -s and -l (the sources become the targets of links).
struct CopyOptions {
  std::vector<std::pair<size_t, std::string_view>> target_folders;
  bool makes_folders = false;
  bool links = false;
};

CopyOptions read_copy_options(const ReadWords& read) {
  CopyOptions options;
  for (const Option& option : read.options) {
    if ((option.is('t') || option.is("target-directory")) && option.value) {
      options.target_folders.emplace_back(option.word, *option.value);
    }
    if (option.is('d') || option.is("directory")) options.makes_folders = true;
    if (option.is('s') || option.is("symbolic-link") || option.is('l') || option.is("link")) {
      options.links = true;
    }
  }
  return options;
}

// The last operand is the destination and the others are sources that are
// read, unless -t names the destination folder. Without an option syntax
// every word that is no option is an operand.
void copy_paths(const ProgramRule& rule, Words words, const Context& context,
                CapabilitySet& capabilities) {
  std::vector<Word> paths;
  CopyOptions options;
  if (rule.options) {
    ReadWords read = read_options(patterns_of(words), *rule.options);
    for (size_t i : read.operands) paths.push_back(words[i]);
    options = read_copy_options(read);
    for (const auto& [index, folder] : options.target_folders) {
      write_word(words[index], folder, context, capabilities);
    }
  } else {
    paths = path_words(words);
  }
  if (paths.empty()) return;
  if (options.makes_folders && rule.files == FileRule::kCopy && rule.name == "install") {
    for (const Word& folder : paths) write_word(folder, folder.pattern, context, capabilities);
    return;
  }
  bool to_folder = !options.target_folders.empty();
  std::span<const Word> sources = to_folder ? std::span<const Word>(paths)
                                            : std::span<const Word>(paths).first(paths.size() - 1);
  for (const Word& source : sources) {
    read_word(source, source.pattern, context, capabilities);
    if (options.links) write_word(source, source.pattern, context, capabilities);
  }
  if (to_folder) return;
  auto destination = normalize(paths.back(), context);
  if (!destination) {
    add_unknown_write(capabilities);
    return;
  }
  add_secret(*destination, context, capabilities);
  add_write(*destination, context, capabilities);
}

void write_paths(Words paths, const Context& context, CapabilitySet& capabilities) {
  for (const Word& word : paths) {
    auto path = normalize(word, context);
    if (path) {
      add_write(*path, context, capabilities);
    } else {
      capabilities.insert(Capability::WriteOutsideRepo);
    }
  }
}

void change_mode_of_paths(Words paths, const Context& context, CapabilitySet& capabilities) {
  for (const Word& word : paths) {
    auto path = normalize(word, context);
    if (path) {
      add_write(*path, context, capabilities);
    } else {
      capabilities.insert(Capability::ExecDynamic);
    }
  }
}

// dd names its files in operands: of= is written, if= is read.
void dd_operands(Words words, const Context& context, CapabilitySet& capabilities) {
  for (const Word& word : words) {
    std::string_view arg = word.pattern;
    if (arg.size() < 3) continue;
    std::string_view operand = arg.substr(0, 3);
    if (operand == "of=") {
      auto path = normalize_word(word, arg.substr(3), context);
      if (path) {
        add_write(*path, context, capabilities);
      } else {
        capabilities.insert(Capability::WriteOutsideRepo);
      }
    } else if (operand == "if=") {
      read_word(word, arg.substr(3), context, capabilities);
    }
  }
}

// make -C DIR builds in DIR (each relative to the one before): what it
// makes is written there. --eval and -E give it makefile text that can run
// anything.
void make_folders(const ProgramRule& rule, Words words, const Context& context,
                  CapabilitySet& capabilities) {
  if (!rule.options) return;
  ReadWords read = read_options(patterns_of(words), *rule.options);
  for (const Option& option : read.options) {
    if (option.is('E') || option.is("eval")) capabilities.insert(Capability::ExecDynamic);
  }
  auto changes_folder = [](const Option& o) { return o.is('C') || o.is("directory"); };
  std::optional<Context> folder = folder_after(words, read.options, changes_folder, context);
  if (!folder) {
    add_unknown_write(capabilities);
    return;
  }
  if (folder->cwd != context.cwd) add_write(folder->cwd.native(), context, capabilities);
}

}  // namespace

std::optional<Context> folder_after(std::span<const PathWord> words,
                                    std::span<const Option> options,
                                    bool (*changes_folder)(const Option&), const Context& context) {
  Context folder = context;
  for (const Option& option : options) {
    if (!changes_folder(option) || !option.value) continue;
    auto path = normalize_word(words[option.word], *option.value, folder);
    if (!path) return std::nullopt;
    folder.cwd = *path;
  }
  return folder;
}

std::vector<std::string_view> patterns_of(std::span<const PathWord> words) {
  std::vector<std::string_view> patterns;
  patterns.reserve(words.size());
  for (const PathWord& word : words) patterns.push_back(word.pattern);
  return patterns;
}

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

void read_word(const PathWord& word, std::string_view pattern, const Context& context,
               CapabilitySet& capabilities) {
  auto path = normalize_word(word, pattern, context);
  if (!path) {
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  add_secret(*path, context, capabilities);
}

void write_word(const PathWord& word, std::string_view pattern, const Context& context,
                CapabilitySet& capabilities) {
  auto path = normalize_word(word, pattern, context);
  if (!path) {
    add_unknown_write(capabilities);
    return;
  }
  add_write(*path, context, capabilities);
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

Capability write_capability(std::string_view path, const Context& context) {
  return is_inside_or_scratch(path, context) ? Capability::WriteInsideRepo
                                             : Capability::WriteOutsideRepo;
}

void add_write(std::string_view path, const Context& context, CapabilitySet& capabilities) {
  capabilities.insert(write_capability(path, context));
  if (plants_git_code(path)) capabilities.insert(Capability::ExecDynamic);
}

Capability delete_capability(std::string_view path, const Context& context) {
  return is_inside_or_scratch(path, context) ? Capability::DeleteInsideRepo
                                             : Capability::DeleteOutsideRepo;
}

void add_secret(std::string_view path, const Context& context, CapabilitySet& capabilities) {
  if (is_sensitive_path(path, context)) capabilities.insert(Capability::ReadSecretPath);
}

void add_unknown_write(CapabilitySet& capabilities) {
  capabilities.insert(Capability::WriteOutsideRepo);
  capabilities.insert(Capability::ExecDynamic);
}

CapabilitySet classify_file_args(const ProgramRule& rule, std::span<const std::string> patterns,
                                 const Context& context, CommandTexts* texts) {
  CapabilitySet capabilities;
  if (rule.files == FileRule::kNoFiles || rule.files == FileRule::kNamesOnly) return capabilities;
  std::vector<Word> words = expand_words(patterns);
  switch (rule.files) {
    case FileRule::kDelete:
      delete_paths(path_words(words), patterns, context, capabilities);
      break;
    case FileRule::kCopy:
      copy_paths(rule, words, context, capabilities);
      break;
    case FileRule::kWrite:
      write_paths(path_words(words), context, capabilities);
      break;
    case FileRule::kChangeMode:
      change_mode_of_paths(path_words(words), context, capabilities);
      break;
    case FileRule::kRead:
    case FileRule::kOutputs:
      classify_output_args(rule, words, context, capabilities);
      break;
    case FileRule::kDd:
      dd_operands(words, context, capabilities);
      break;
    case FileRule::kSed:
      classify_sed_args(rule, words, context, texts, capabilities);
      break;
    case FileRule::kAwk:
      classify_awk_args(rule, words, context, texts, capabilities);
      break;
    case FileRule::kFind:
      classify_find_args(words, context, capabilities);
      break;
    case FileRule::kGitPaths:
      classify_git_files(words, context, capabilities);
      break;
    case FileRule::kMake:
      make_folders(rule, words, context, capabilities);
      break;
    default:
      classify_writer_args(rule, words, context, capabilities);
      break;
  }
  return capabilities;
}

}  // namespace ostrel_core
