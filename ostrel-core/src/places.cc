// Where the shell stands while a command text runs. cd, pushd and popd move
// it for the commands after them in the same text; a subshell, a
// substitution, a pipeline stage and a background job keep their moves to
// themselves. A cd may fail, and then the shell stays where it was, so after
// "cd x; ..." both folders count, while after "cd x && ..." only x does. A
// folder that cannot be known (a variable, a glob, cd - without an earlier
// cd) makes later relative paths unreadable; so does a cd inside a loop, or
// one after cd, pushd or popd was replaced by a function or an alias.
#include <algorithm>
#include <cstdint>

#include "paths.h"
#include "shell_words.h"
#include "walk.h"

namespace ostrel_core {
namespace {

Places unknown_place() {
  return Places::one(kUnknownFolder);
}

bool is_unknown(const Places& places) {
  auto folders = places.folders();
  return std::find(folders.begin(), folders.end(), kUnknownFolder) != folders.end();
}

bool separates_words(char c) {
  return std::string_view(" \t\n;|&(){}`").find(c) != std::string_view::npos;
}

// The operand of cd or pushd, after their options; "-" and "+N" are
// operands too. Nothing when there is none.
std::optional<size_t> folder_operand(std::span<const std::string> patterns) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    std::string_view word = patterns[i];
    if (word == "--") return i + 1 < patterns.size() ? std::optional(i + 1) : std::nullopt;
    if (word.size() > 1 && word[0] == '-' &&
        word.find_first_not_of("LPe@", 1) == std::string_view::npos) {
      continue;  // cd -L, -P, -e, -@
    }
    if (word == "-n") continue;  // pushd -n, popd -n
    return i;
  }
  return std::nullopt;
}

}  // namespace

void add_places(Places& into, const Places& more) {
  if (is_unknown(into)) return;
  for (FolderId folder : more.folders()) {
    auto have = into.folders();
    if (std::find(have.begin(), have.end(), folder) != have.end()) continue;
    if (folder == kUnknownFolder || into.count >= kMaxPlaces) {
      into = unknown_place();
      return;
    }
    into.ids[into.count++] = folder;
  }
}

// The first folder index after the reserved ones.
constexpr size_t kFirstListedFolder = 2;

FolderId Walker::folder_id(const std::string& folder) {
  if (folder.empty()) return kUnknownFolder;
  for (size_t i = 0; i < folders_.size(); ++i) {
    if (folders_[i] == folder) return static_cast<FolderId>(i + kFirstListedFolder);
  }
  if (folders_.size() + kFirstListedFolder > UINT16_MAX) return kUnknownFolder;
  folders_.push_back(folder);
  return static_cast<FolderId>(folders_.size() - 1 + kFirstListedFolder);
}

const Context& Walker::context_in(FolderId folder) {
  if (folder == kStartFolder) return *scope_;  // loops bind variables, never move the cwd
  for (const auto& [key, context] : in_folder_) {
    if (key.first == scope_ && key.second == folder) return *context;
  }
  Context& made = add_context(*scope_);
  made.cwd = folder == kUnknownFolder ? std::string() : folders_[folder - kFirstListedFolder];
  in_folder_.push_back({{scope_, folder}, &made});
  return made;
}

void Walker::forget_places() {
  places_ = unknown_place();
  failed_places_ = places_;
}

// After a statement, whatever it did: it succeeded or failed.
void Walker::join_failure() {
  if (failed_places_ == places_) return;
  add_places(places_, failed_places_);
  failed_places_ = places_;
}

// Moves the shell for cd, pushd or popd, judged in one folder: where it
// stands if the command succeeds; failing, it stays (failed_places_).
void Walker::change_directory(const ProgramRule& rule, std::span<const std::string> args,
                              std::span<const std::string> patterns) {
  Places before = places_;
  failed_places_ = before;
  if (cd_replaced_ || patterns.size() != args.size()) return forget_places();
  auto operand = folder_operand(patterns);
  if (rule.name == "popd") {
    if (operand) return forget_places();  // popd +N removes an entry elsewhere
    if (args.size() == 1 && args[0] == "-n") return;
    if (directory_stack_.empty()) return;  // popd fails
    places_ = directory_stack_.back();
    directory_stack_.pop_back();
    previous_places_ = before;
    return;
  }
  bool pushes = rule.name == "pushd";
  if (pushes && std::find(args.begin(), args.end(), "-n") != args.end()) return;
  std::optional<std::string> folder;
  if (!operand) {
    if (pushes) return forget_places();  // swaps the top two entries
    folder = normalize_path(quote_pattern(context().home), context());
  } else if (patterns[*operand] == "-") {
    if (!previous_places_) return forget_places();
    places_ = *previous_places_;
  } else if (patterns[*operand].starts_with("+") || patterns[*operand].starts_with("-") ||
             has_unquoted(patterns[*operand], "*?[")) {
    return forget_places();
  } else {
    folder = normalize_path(patterns[*operand], context());
    if (!folder) return forget_places();
  }
  if (folder) places_ = Places::one(folder_id(*folder));
  if (pushes) directory_stack_.push_back(before);
  previous_places_ = before;
}

// A cheap look at the text for cd, pushd or popd standing as a word.
bool Walker::may_change_directory(TSNode node) const {
  std::string_view text = node_text(node, text_);
  for (std::string_view name : {"cd", "pushd", "popd"}) {
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
      bool starts = at == 0 || separates_words(text[at - 1]);
      size_t end = at + name.size();
      bool ends = end == text.size() || separates_words(text[end]);
      if (starts && ends) return true;
    }
  }
  return false;
}

}  // namespace ostrel_core
