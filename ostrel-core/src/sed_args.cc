// sed's arguments, read both as GNU sed and as macOS's sed read them. The
// script comes from -e (several are joined by newlines), from -f (a file:
// what it does cannot be seen), or else from the first operand. -i edits
// every file operand in place; GNU sed takes a backup suffix only attached
// (-i.bak), macOS's sed takes the next word (-i '' or -I .bak), so after a
// bare -i or -I the next word may be a suffix instead of the script, and the
// script after it is judged too (when it reads as a script at all).
// --sandbox turns off e, r and w.
#include "sed_args.h"

#include <optional>
#include <string>
#include <vector>

#include "option_words.h"
#include "paths.h"
#include "sed_script.h"
#include "shell_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const PathWord>;

// The file a script names: literal text, no expansion of "~" or variables.
PathWord literal_file(std::string_view name) {
  return PathWord{quote_pattern(name)};
}

bool is_standard_stream(std::string_view name) {
  return name == "/dev/stdout" || name == "/dev/stderr" || name == "/dev/stdin";
}

// What running the script needs. A script that sed would refuse runs
// nothing; one that cannot be read from the command text may do anything.
void judge_script(const SedScript& script, const Context& context, CommandTexts* texts,
                  CapabilitySet& capabilities) {
  if (script.runs_pattern_space) capabilities.insert(Capability::ExecDynamic);
  for (const std::string& command : script.commands) runs_text(command, texts, capabilities);
  for (const std::string& name : script.reads) {
    if (is_standard_stream(name)) continue;
    PathWord file = literal_file(name);
    read_word(file, file.pattern, context, capabilities);
  }
  for (const std::string& name : script.writes) {
    if (is_standard_stream(name)) continue;
    PathWord file = literal_file(name);
    auto path = normalize_word(file, file.pattern, context);
    if (path && is_dev_null(*path)) continue;
    add_secret(path.value_or(""), context, capabilities);
    write_word(file, file.pattern, context, capabilities);
  }
}

// The script text a word gives, or nothing when it holds what cannot be read
// from the command (a substitution, an unknown variable).
std::optional<std::string> script_text(std::string_view pattern) {
  if (has_unquoted(pattern, "$`")) return std::nullopt;
  return unquote_pattern(pattern);
}

// A bare -i or -I (also at the end of a cluster): macOS's sed takes the next
// word as the backup suffix. The index of that word.
std::optional<size_t> macos_suffix_word(Words words) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    std::string_view word = words[i].pattern;
    if (word == "--") return std::nullopt;
    if (word.size() >= 2 && word[0] == '-' && word[1] != '-' &&
        (word.back() == 'i' || word.back() == 'I')) {
      return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace

void classify_sed_args(const ProgramRule& rule, std::span<const PathWord> words,
                       const Context& context, CommandTexts* texts, CapabilitySet& capabilities) {
  if (!rule.options) return;
  ReadWords read = read_options(patterns_of(words), *rule.options);
  bool in_place = has_option(read, 'i', "in-place") || has_option(read, 'I', "");
  bool sandbox = has_option(read, 0, "sandbox");
  std::string given_script;
  bool script_in_option = false;
  bool unreadable = false;
  for (const Option& option : read.options) {
    if (option.is('f') || option.is("file")) unreadable = true;
    if (!(option.is('e') || option.is("expression")) || !option.value) continue;
    auto text = script_text(*option.value);
    if (!text) unreadable = true;
    if (script_in_option) given_script += '\n';
    given_script += text.value_or("");
    script_in_option = true;
  }
  std::span<const size_t> files(read.operands);
  if (!script_in_option && !files.empty()) {
    auto text = script_text(words[files.front()].pattern);
    if (!text) unreadable = true;
    given_script = text.value_or("");
    files = files.subspan(1);
  }
  if (unreadable) capabilities.insert(Capability::ExecDynamic);
  SedScript script = read_sed_script(given_script);
  if (!script.readable && !unreadable) capabilities.insert(Capability::ExecDynamic);
  if (!sandbox) judge_script(script, context, texts, capabilities);

  for (size_t i : files) {
    read_word(words[i], words[i].pattern, context, capabilities);
    if (in_place) write_word(words[i], words[i].pattern, context, capabilities);
  }

  // macOS's reading: the word after a bare -i is a suffix, the script after it.
  auto suffix = macos_suffix_word(words);
  if (!suffix || script_in_option) return;
  std::optional<size_t> script_word;
  for (size_t i : read.operands) {
    if (i > *suffix) {
      script_word = i;
      break;
    }
  }
  if (!script_word) return;
  if (auto text = script_text(words[*script_word].pattern)) {
    SedScript other = read_sed_script(*text);
    if (other.readable && !sandbox) judge_script(other, context, texts, capabilities);
  }
}

}  // namespace ostrel_core
