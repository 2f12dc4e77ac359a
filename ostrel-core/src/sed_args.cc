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
#include "script_words.h"
#include "sed_script.h"

namespace ostrel_core {
namespace {

using Words = std::span<const PathWord>;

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
  // -I is macOS's alone: GNU sed refuses to run with it.
  bool macos_only = has_option(read, 'I', "");
  bool in_place = has_option(read, 'i', "in-place") || macos_only;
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
  if (unreadable) capabilities.insert(Capability::ExecDynamic);

  // One reading of the operands: the script (unless -e gave it), then files.
  auto judge_reading = [&](std::vector<size_t> operands, bool first_reading) {
    std::span<const size_t> files(operands);
    std::string script_source = given_script;
    bool script_unreadable = false;
    if (!script_in_option && !files.empty()) {
      auto text = script_text(words[files.front()].pattern);
      script_unreadable = !text;
      script_source = text.value_or("");
      files = files.subspan(1);
    }
    SedScript script = read_sed_script(script_source);
    if (first_reading && (script_unreadable || (!script.readable && !unreadable))) {
      capabilities.insert(Capability::ExecDynamic);
    }
    if ((script.readable || first_reading) && !sandbox) {
      judge_script(script, context, texts, capabilities);
    }
    for (size_t i : files) {
      read_word(words[i], words[i].pattern, context, capabilities);
      if (in_place) write_word(words[i], words[i].pattern, context, capabilities);
    }
  };
  if (!macos_only) judge_reading(read.operands, true);
  // macOS's reading: the word after a bare -i or -I is a suffix.
  auto suffix = macos_suffix_word(words);
  if (!suffix) return;
  std::vector<size_t> operands;
  for (size_t i : read.operands) {
    if (i != *suffix) operands.push_back(i);
  }
  judge_reading(std::move(operands), macos_only);
}

}  // namespace ostrel_core
