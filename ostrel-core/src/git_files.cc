// git's file rule: the files its options write (--output of log, diff, show
// and their kin, format-patch's output folder, archive -o, bundle create),
// the folders clone, init and worktree add make, and what clean deletes, all
// relative to the folder that -C moves to (each -C relative to the one
// before); clean deletes in the --work-tree when one is given.
#include <optional>
#include <string>

#include "file_args.h"
#include "names.h"

namespace ostrel_core {
namespace {

using Words = std::span<const PathWord>;

// Where git works: the folder after its -C options, and the work tree.
struct GitPlace {
  Context folder;
  std::optional<std::string> work_tree;  // a pattern, relative to the folder
  bool unknown = false;
  size_t subcommand = 0;  // index of the subcommand word; the size when there is none
};

GitPlace read_global_options(Words words, const Context& context) {
  GitPlace place{context, std::nullopt, false, words.size()};
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i].pattern;
    if (word.empty() || word[0] != '-') {
      place.subcommand = i;
      return place;
    }
    if (word.starts_with("--work-tree=")) place.work_tree = std::string(word.substr(12));
    if (!is_one_of(word, {"-C", "-c", "--git-dir", "--work-tree", "--namespace", "--super-prefix",
                          "--exec-path", "--config-env"})) {
      continue;
    }
    if (++i >= words.size()) break;
    if (word == "--work-tree") place.work_tree = words[i].pattern;
    if (word != "-C") continue;
    auto path = normalize_word(words[i], words[i].pattern, place.folder);
    if (!path) {
      place.unknown = true;
      place.folder.cwd.clear();
    } else {
      place.folder.cwd = *path;
    }
  }
  return place;
}

// The value of an output option at `i` (--output=X, --output X, -o X, -oX).
std::optional<size_t> output_value(Words rest, size_t i, Names long_names, bool dash_o,
                                   std::string_view& value) {
  std::string_view word = rest[i].pattern;
  for (std::string_view name : long_names) {
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
      value = word.substr(name.size() + 1);
      return i;
    }
    if (word == name && i + 1 < rest.size()) {
      value = rest[i + 1].pattern;
      return i + 1;
    }
  }
  if (!dash_o || !word.starts_with("-o")) return std::nullopt;
  if (word.size() > 2) {
    value = word.substr(2);
    return i;
  }
  if (i + 1 >= rest.size()) return std::nullopt;
  value = rest[i + 1].pattern;
  return i + 1;
}

void write_outputs(Words rest, Names long_names, bool dash_o, const Context& folder,
                   CapabilitySet& capabilities) {
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i].pattern == "--") return;
    std::string_view value;
    auto at = output_value(rest, i, long_names, dash_o, value);
    if (!at) continue;
    if (value != "-") write_word(rest[*at], value, folder, capabilities);
    i = *at;
  }
}

// The operands of clone, init and worktree add, past their options that
// take a value.
std::vector<size_t> operands(Words rest) {
  std::vector<size_t> found;
  for (size_t i = 0; i < rest.size(); ++i) {
    std::string_view word = rest[i].pattern;
    if (word == "--") {
      for (size_t j = i + 1; j < rest.size(); ++j) found.push_back(j);
      break;
    }
    if (word.empty() || word[0] != '-') {
      found.push_back(i);
    } else if (is_one_of(word, {"-o",
                                "--origin",
                                "-b",
                                "--branch",
                                "-u",
                                "--upload-pack",
                                "--reference",
                                "--reference-if-able",
                                "--separate-git-dir",
                                "--depth",
                                "--template",
                                "-c",
                                "--config",
                                "-j",
                                "--jobs",
                                "--filter",
                                "--server-option",
                                "--shallow-since",
                                "--shallow-exclude",
                                "--bundle-uri",
                                "--ref-format",
                                "--object-format",
                                "--reason"})) {
      ++i;
    }
  }
  return found;
}

// clean -f (alone or in a cluster such as -xdf) deletes untracked files of
// the work tree.
bool cleans(Words rest) {
  for (const PathWord& word : rest) {
    std::string_view w = word.pattern;
    if (w == "--force") return true;
    if (w.size() > 1 && w[0] == '-' && w[1] != '-' && w.find('f') != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

void clean_work_tree(const GitPlace& place, CapabilitySet& capabilities) {
  PathWord tree{place.work_tree.value_or(".")};
  delete_word(tree, tree.pattern, place.folder, capabilities);
}

}  // namespace

void classify_git_files(std::span<const PathWord> words, const Context& context,
                        CapabilitySet& capabilities) {
  GitPlace place = read_global_options(words, context);
  if (place.subcommand >= words.size()) return;
  std::string_view subcommand = words[place.subcommand].pattern;
  Words rest = words.subspan(place.subcommand + 1);
  const Context& folder = place.folder;
  if (is_one_of(subcommand, {"log", "diff", "show", "diff-tree", "diff-index", "diff-files",
                             "range-diff", "whatchanged"})) {
    write_outputs(rest, {"--output"}, false, folder, capabilities);
  } else if (subcommand == "format-patch") {
    write_outputs(rest, {"--output", "--output-directory"}, true, folder, capabilities);
  } else if (subcommand == "archive") {
    write_outputs(rest, {"--output"}, true, folder, capabilities);
  } else if (subcommand == "bundle" && !rest.empty() && rest[0].pattern == "create" &&
             rest.size() > 1) {
    write_word(rest[1], rest[1].pattern, folder, capabilities);
  } else if (subcommand == "clone") {
    std::vector<size_t> found = operands(rest);
    if (found.size() > 1) write_word(rest[found[1]], rest[found[1]].pattern, folder, capabilities);
  } else if (subcommand == "init") {
    std::vector<size_t> found = operands(rest);
    if (!found.empty()) write_word(rest[found[0]], rest[found[0]].pattern, folder, capabilities);
  } else if (subcommand == "worktree" && !rest.empty() && rest[0].pattern == "add") {
    std::vector<size_t> found = operands(rest.subspan(1));
    if (!found.empty()) {
      const PathWord& path = rest[1 + found[0]];
      write_word(path, path.pattern, folder, capabilities);
    }
  } else if (subcommand == "clean" && cleans(rest)) {
    clean_work_tree(place, capabilities);
  }
}

}  // namespace ostrel_core
