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
#include "paths.h"
#include "shell_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const PathWord>;
using Names = std::span<const std::string_view>;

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

// The name a link made from a lone target gets in the current folder: the
// target's last component.
std::string link_name_in_cwd(std::string_view target_pattern) {
  std::string target = unquote_pattern(target_pattern);
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  size_t slash = target.rfind('/');
  return quote_pattern(slash == std::string::npos ? target : target.substr(slash + 1));
}

// What a link points to is written through it: a target outside the project
// or at a credential location is judged as a write there. A symbolic link's
// relative target is read from the folder the link is in; a hard link's from
// the current folder.
void judge_link_target(const PathWord& target, std::optional<std::string> link_folder,
                       bool symbolic, const Context& context, CapabilitySet& capabilities) {
  Context from = context;
  if (symbolic) {
    if (!link_folder) {
      add_unknown_write(capabilities);
      return;
    }
    from.cwd = *link_folder;
  }
  auto path = normalize_word(target, target.pattern, from);
  if (!path) {
    add_unknown_write(capabilities);
    return;
  }
  add_secret(*path, context, capabilities);
  if (write_capability(*path, context) == Capability::WriteOutsideRepo) {
    capabilities.insert(Capability::WriteOutsideRepo);
  }
}

// ln writes the link it makes: the last operand (a link, or a folder that
// receives the links), the -t folder, or with one operand the target's name
// in the current folder; and what each link points to.
void ln_link(Words words, const OptionSyntax& syntax, const Context& context,
             CapabilitySet& capabilities) {
  ReadWords read = read_words(words, syntax);
  bool symbolic = has_option(read, 's', "symbolic");
  std::optional<std::string> into_folder;
  bool has_folder = false;
  for_each_value(read, 't', "target-directory", [&](size_t i, std::string_view folder) {
    write_word(words[i], folder, context, capabilities);
    into_folder = normalize_word(words[i], folder, context);
    has_folder = true;
  });
  if (read.operands.empty()) return;
  std::span<const size_t> targets(read.operands);
  std::optional<std::string> link_folder = into_folder;
  if (!has_folder && read.operands.size() > 1) {
    size_t link = read.operands.back();
    write_operand(words, link, context, capabilities);
    targets = targets.first(targets.size() - 1);
    auto link_path = normalize_word(words[link], words[link].pattern, context);
    if (link_path) link_folder = read.operands.size() > 2 ? *link_path : parent_folder(*link_path);
    // One target and a last operand that may be a folder: the link may be
    // made inside it, so the target is read from there too.
    if (link_path && read.operands.size() == 2) {
      judge_link_target(words[targets[0]], *link_path, symbolic, context, capabilities);
    }
  } else if (!has_folder) {
    const PathWord& target = words[read.operands.front()];
    write_word(target, link_name_in_cwd(target.pattern), context, capabilities);
    link_folder = context.cwd.empty() ? std::nullopt : std::optional(context.cwd.native());
  }
  for (size_t i : targets)
    judge_link_target(words[i], link_folder, symbolic, context, capabilities);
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
  for (size_t& operand : read.operands) operand += next;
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
      add_unknown_write(capabilities);
      return;
    }
    add_write(*path, context, capabilities);
    folder.cwd = *path;
    changed = true;
  }
  if (!changed) write_word(PathWord{"."}, ".", context, capabilities);
}

// The members a tar that adds files reads: each operand, from the -C folder
// given before it (each relative to the one before) or the current folder.
void tar_reads_members(Words words, const ReadWords& read, const Context& context,
                       CapabilitySet& capabilities) {
  Context folder = context;
  size_t next_option = 0;
  for (size_t operand : read.operands) {
    for (; next_option < read.options.size() && read.options[next_option].word < operand;
         ++next_option) {
      const Option& option = read.options[next_option];
      if (!is_option(option, 'C', "directory") || !option.value) continue;
      auto path = normalize_word(words[option.word], *option.value, folder);
      folder.cwd = path ? *path : std::string();  // empty: a folder that cannot be known
    }
    read_word(words[operand], words[operand].pattern, folder, capabilities);
  }
}

// Options that make tar run a program: for each member, for compression, at
// checkpoints, between volumes, for remote tapes.
bool tar_runs_program(const ReadWords& read) {
  return std::any_of(read.options.begin(), read.options.end(), [](const Option& option) {
    if (option.is("checkpoint-action")) {
      return option.value && option.value->starts_with("exec");
    }
    return option.is('I') || option.is('F') || option.is("to-command") ||
           option.is("use-compress-program") || option.is("info-script") ||
           option.is("new-volume-script") || option.is("rmt-command") || option.is("rsh-command");
  });
}

// Extracting (x, --extract, --get) writes a folder; creating, appending,
// updating, concatenating or deleting members (c, r, u, A, --delete) writes
// the -f archive ("-" is standard input or output), and adding members reads
// them.
void tar_writes(Words words, const OptionSyntax& syntax, const Context& context,
                CapabilitySet& capabilities) {
  ReadWords read = read_tar_options(words, syntax);
  auto has = [&](char letter, std::string_view long_name) {
    return has_option(read, letter, long_name);
  };
  if (tar_runs_program(read)) capabilities.insert(Capability::ExecDynamic);
  if (has('x', "extract") || has(0, "get")) tar_extracts(words, read, context, capabilities);
  bool adds = has('c', "create") || has('r', "append") || has('u', "update");
  if (adds) tar_reads_members(words, read, context, capabilities);
  bool changes_archive = adds || has('A', "catenate") || has(0, "concatenate") || has(0, "delete");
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
  auto changes_folder = [](const Option& o) { return is_option(o, 'd', "directory"); };
  std::optional<Context> found = folder_after(words, read.options, changes_folder, context);
  if (!found) {
    add_unknown_write(capabilities);
    return;
  }
  const Context& folder = *found;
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

void classify_writer_args(const ProgramRule& rule, std::span<const PathWord> words,
                          const Context& context, CapabilitySet& capabilities) {
  if (!rule.options) return;
  const OptionSyntax& syntax = *rule.options;
  switch (rule.files) {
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
