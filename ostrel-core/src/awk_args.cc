// awk's arguments. A program from a file (-f, -E, --include) or an
// extension (-l) cannot be seen. gawk's -o, -p and -d write a file, named
// attached to the option or else the default one in the current folder.
// --sandbox turns off system(), redirections and extensions. Operands after
// the program are files it reads, or NAME=VALUE assignments.
#include "awk_args.h"

#include <cctype>
#include <optional>
#include <string>

#include "awk_program.h"
#include "option_words.h"
#include "paths.h"
#include "script_words.h"

namespace ostrel_core {
namespace {

// An operand of the form NAME=VALUE sets a variable instead of naming a file.
bool is_assignment(std::string_view operand) {
  size_t eq = operand.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  std::string_view name = operand.substr(0, eq);
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  return name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
         std::string_view::npos;
}

void write_file(std::string_view name, const Context& context, CapabilitySet& capabilities) {
  PathWord file = literal_file(name);
  auto path = normalize_word(file, file.pattern, context);
  if (path && is_dev_null(*path)) return;
  if (path) add_secret(*path, context, capabilities);
  write_word(file, file.pattern, context, capabilities);
}

void judge_program(const AwkProgram& program, bool sandbox, const Context& context,
                   CommandTexts* texts, CapabilitySet& capabilities) {
  if (sandbox) return;
  if (program.runs_unseen || program.reads_unseen) capabilities.insert(Capability::ExecDynamic);
  if (program.writes_unseen) {
    add_unknown_write(capabilities);
  }
  if (program.connects) capabilities.insert(Capability::NetEgress);
  for (const std::string& command : program.commands) runs_text(command, texts, capabilities);
  for (const std::string& command : program.fed_commands) {
    runs_text(command, texts, capabilities, true);
  }
  for (const std::string& name : program.reads) {
    PathWord file = literal_file(name);
    read_word(file, file.pattern, context, capabilities);
  }
  for (const std::string& name : program.writes) write_file(name, context, capabilities);
}

// -o, -p and -d write their file: the value attached, or the default.
void judge_output_options(const ReadWords& read, std::span<const PathWord> words,
                          const Context& context, CapabilitySet& capabilities) {
  for (const Option& option : read.options) {
    std::string_view fallback;
    if (option.is('o') || option.is("pretty-print") || option.is('p') || option.is("profile")) {
      fallback = "awkprof.out";
    } else if (option.is('d') || option.is("dump-variables")) {
      fallback = "awkvars.out";
    } else {
      continue;
    }
    if (option.value) {
      write_word(words[option.word], *option.value, context, capabilities);
    } else {
      write_file(fallback, context, capabilities);
    }
  }
}

}  // namespace

void classify_awk_args(const ProgramRule& rule, std::span<const PathWord> words,
                       const Context& context, CommandTexts* texts, CapabilitySet& capabilities) {
  if (!rule.options) return;
  ReadWords read = read_options(patterns_of(words), *rule.options);
  bool sandbox = has_option(read, 'S', "sandbox");
  std::string source;
  bool program_given = false;
  bool unseen = false;
  for (const Option& option : read.options) {
    if (option.is('f') || option.is("file") || option.is('E') || option.is("exec") ||
        option.is('i') || option.is("include") || option.is('l') || option.is("load")) {
      unseen = true;
      program_given = true;
    }
    if ((option.is('e') || option.is("source")) && option.value) {
      auto text = script_text(*option.value);
      if (!text) unseen = true;
      source.append(text.value_or("")).append(1, '\n');
      program_given = true;
    }
  }
  std::span<const size_t> files(read.operands);
  if (!program_given && !files.empty()) {
    auto text = script_text(words[files.front()].pattern);
    if (!text) unseen = true;
    source = text.value_or("");
    files = files.subspan(1);
  }
  if (unseen) capabilities.insert(Capability::ExecDynamic);
  AwkProgram program = read_awk_program(source);
  if (!program.readable) capabilities.insert(Capability::ExecDynamic);
  judge_program(program, sandbox, context, texts, capabilities);
  judge_output_options(read, words, context, capabilities);
  for (size_t i : files) {
    if (!is_assignment(words[i].pattern))
      read_word(words[i], words[i].pattern, context, capabilities);
  }
}

}  // namespace ostrel_core
