// Writers whose targets are found by reading their options with the syntax
// their program rule gives. A target that cannot be known counts as outside
// the project and exec-dynamic.
#include "writer_args.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "option_words.h"
#include "shell_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const PathWord>;
using Names = std::span<const std::string_view>;

std::vector<std::string_view> patterns_of(Words words) {
  std::vector<std::string_view> patterns;
  patterns.reserve(words.size());
  for (const PathWord& word : words) patterns.push_back(word.pattern);
  return patterns;
}

ReadWords read_words(Words words, const OptionSyntax& syntax) {
  return read_options(patterns_of(words), syntax);
}

bool is_option(const Option& option, char letter, std::string_view long_name) {
  return option.is(letter) || option.is(long_name);
}

// The value of every option given as the letter or the long option, with the
// word that holds it.
template <typename Visit>
void for_each_value(const ReadWords& read, char letter, std::string_view long_name, Visit&& visit) {
  for (const Option& option : read.options) {
    if (is_option(option, letter, long_name) && option.value) visit(option.word, *option.value);
  }
}

void write_operand(Words words, size_t i, const Context& context, CapabilitySet& capabilities) {
  write_word(words[i], words[i].pattern, context, capabilities);
}

// sed -i (also -i.bak, -Ei, --in-place[=SUFFIX], --in): every file operand
// is edited in place. The script is the first operand unless -e, -f,
// --expression or --file gives it.
void sed_in_place(Words words, const OptionSyntax& syntax, const Context& context,
                  CapabilitySet& capabilities) {
  ReadWords read = read_words(words, syntax);
  if (!has_option(read, 'i', "in-place")) return;
  std::span<const size_t> files(read.operands);
  bool script_in_option = has_option(read, 'e', "expression") || has_option(read, 'f', "file");
  if (!script_in_option && !files.empty()) files = files.subspan(1);
  for (size_t i : files) write_operand(words, i, context, capabilities);
}

// The name a link made from a lone target gets in the current folder: the
// target's last component.
std::string link_name_in_cwd(std::string_view target_pattern) {
  std::string target = unquote_pattern(target_pattern);
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  size_t slash = target.rfind('/');
  return quote_pattern(slash == std::string::npos ? target : target.substr(slash + 1));
}

// ln writes the link it makes: the last operand (a link, or a folder that
// receives the links), the -t folder, or with one operand the target's name
// in the current folder.
void ln_link(Words words, const OptionSyntax& syntax, const Context& context,
             CapabilitySet& capabilities) {
  ReadWords read = read_words(words, syntax);
  bool into_folder = false;
  for_each_value(read, 't', "target-directory", [&](size_t i, std::string_view folder) {
    write_word(words[i], folder, context, capabilities);
    into_folder = true;
  });
  if (into_folder || read.operands.empty()) return;
  if (read.operands.size() > 1) {
    write_operand(words, read.operands.back(), context, capabilities);
    return;
  }
  const PathWord& target = words[read.operands.front()];
  write_word(target, link_name_in_cwd(target.pattern), context, capabilities);
}

void truncate_files(Words words, const OptionSyntax& syntax, const Context& context,
                    CapabilitySet& capabilities) {
  ReadWords read = read_words(words, syntax);
  for (size_t i : read.operands) write_operand(words, i, context, capabilities);
}

// shred overwrites its files; with -u or --remove it deletes them too. "-"
// is standard output.
void shred_files(Words words, const OptionSyntax& syntax, const Context& context,
                 CapabilitySet& capabilities) {
  ReadWords read = read_words(words, syntax);
  bool removes = has_option(read, 'u', "remove");
  for (size_t i : read.operands) {
    if (words[i].pattern == "-") continue;
    write_operand(words, i, context, capabilities);
    if (removes) delete_word(words[i], words[i].pattern, context, capabilities);
  }
}

// tar's options: a first word without a dash is a cluster of letters whose
// values are the words after it, in order (tar xfC a.tar dir); the rest is
// read as getopt reads it.
ReadWords read_tar_options(Words words, const OptionSyntax& syntax) {
  std::string_view value_letters = syntax.value_letters;
  ReadWords old_style;
  size_t next = 0;
  if (!words.empty() && !words[0].pattern.starts_with("-")) {
    next = 1;
    for (char letter : std::string_view(words[0].pattern)) {
      Option option{letter, {}, std::nullopt, 0};
      if (value_letters.find(letter) != std::string_view::npos && next < words.size()) {
        option.word = next;
        option.value = words[next++].pattern;
      }
      old_style.options.push_back(option);
    }
  }
  ReadWords read = read_words(words.subspan(next), syntax);
  for (Option& option : read.options) option.word += next;
  read.options.insert(read.options.begin(), old_style.options.begin(), old_style.options.end());
  return read;
}

// Extracting writes into the -C folder (each one relative to the one before)
// or the current folder.
void tar_extracts(Words words, const ReadWords& read, const Context& context,
                  CapabilitySet& capabilities) {
  Context folder = context;
  bool changed = false;
  for (const Option& option : read.options) {
    if (!is_option(option, 'C', "directory") || !option.value) continue;
    auto path = normalize_word(words[option.word], *option.value, folder);
    if (!path) {  // the rest cannot be known either
      capabilities.insert(Capability::WriteOutsideRepo);
      capabilities.insert(Capability::ExecDynamic);
      return;
    }
    capabilities.insert(write_capability(*path, context));
    folder.cwd = *path;
    changed = true;
  }
  if (!changed) write_word(PathWord{"."}, ".", context, capabilities);
}

// Extracting (x, --extract, --get) writes a folder; creating, appending,
// updating, concatenating or deleting members (c, r, u, A, --delete) writes
// the -f archive ("-" is standard input or output).
void tar_writes(Words words, const OptionSyntax& syntax, const Context& context,
                CapabilitySet& capabilities) {
  ReadWords read = read_tar_options(words, syntax);
  auto has = [&](char letter, std::string_view long_name) {
    return has_option(read, letter, long_name);
  };
  if (has('x', "extract") || has(0, "get")) tar_extracts(words, read, context, capabilities);
  bool changes_archive = has('c', "create") || has('r', "append") || has('u', "update") ||
                         has('A', "catenate") || has(0, "concatenate") || has(0, "delete");
  if (!changes_archive) return;
  for_each_value(read, 'f', "file", [&](size_t i, std::string_view archive) {
    if (archive != "-") write_word(words[i], archive, context, capabilities);
  });
}

// unzip extracts into the -d folder, or the current one.
void unzip_folder(Words words, const OptionSyntax& syntax, const Context& context,
                  CapabilitySet& capabilities) {
  ReadWords read = read_words(words, syntax);
  bool given = false;
  for_each_value(read, 'd', "", [&](size_t i, std::string_view folder) {
    write_word(words[i], folder, context, capabilities);
    given = true;
  });
  if (!given) write_word(PathWord{"."}, ".", context, capabilities);
}

// patch works in the -d folder (each relative to the one before) or the
// current one: it writes the files the patch names there, or the one it is
// given as an operand, or the -o file instead; the -r file receives rejects.
void patch_files(Words words, const OptionSyntax& syntax, const Context& context,
                 CapabilitySet& capabilities) {
  ReadWords read = read_words(words, syntax);
  Context folder = context;
  for (const Option& option : read.options) {
    if (!is_option(option, 'd', "directory") || !option.value) continue;
    auto path = normalize_word(words[option.word], *option.value, folder);
    if (!path) {
      capabilities.insert(Capability::WriteOutsideRepo);
      capabilities.insert(Capability::ExecDynamic);
      return;
    }
    folder.cwd = *path;
  }
  bool to_output = false;
  for_each_value(read, 'o', "output", [&](size_t i, std::string_view file) {
    if (file != "-") write_word(words[i], file, folder, capabilities);
    to_output = true;
  });
  for_each_value(read, 'r', "reject-file", [&](size_t i, std::string_view file) {
    write_word(words[i], file, folder, capabilities);
  });
  if (to_output) return;
  write_word(PathWord{"."}, ".", folder, capabilities);
  if (!read.operands.empty()) write_operand(words, read.operands.front(), folder, capabilities);
}

}  // namespace

bool is_writer(FileRule files) {
  switch (files) {
    case FileRule::kLn:
    case FileRule::kTruncate:
    case FileRule::kShred:
    case FileRule::kTar:
    case FileRule::kUnzip:
    case FileRule::kPatch:
      return true;
    default:
      return false;
  }
}

void classify_writer_args(const ProgramRule& rule, std::span<const PathWord> words,
                          const Context& context, CapabilitySet& capabilities) {
  if (!rule.options) return;
  const OptionSyntax& syntax = *rule.options;
  switch (rule.files) {
    case FileRule::kSed:
      sed_in_place(words, syntax, context, capabilities);
      break;
    case FileRule::kLn:
      ln_link(words, syntax, context, capabilities);
      break;
    case FileRule::kTruncate:
      truncate_files(words, syntax, context, capabilities);
      break;
    case FileRule::kShred:
      shred_files(words, syntax, context, capabilities);
      break;
    case FileRule::kTar:
      tar_writes(words, syntax, context, capabilities);
      break;
    case FileRule::kUnzip:
      unzip_folder(words, syntax, context, capabilities);
      break;
    case FileRule::kPatch:
      patch_files(words, syntax, context, capabilities);
      break;
    default:
      break;
  }
}

}  // namespace ostrel_core
