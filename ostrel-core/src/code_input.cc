// Reading a shell's or an interpreter's arguments for where its program comes
// from. A word the program reads as an option's value is never its script.
#include "code_input.h"
#include "names.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace ostrel_core {
namespace {

using Words = std::span<const std::string>;

// bash's long options. Before any other option bash also takes them with a
// single dash: "-norc" is --norc, not -n -o rc -c.
bool is_shell_long_option(std::string_view name) {
  return is_one_of(name, {"debug", "debugger", "dump-po-strings", "dump-strings", "help",
                          "init-file", "login", "noediting", "noprofile", "norc", "posix",
                          "pretty-print", "rcfile", "restricted", "verbose", "version"});
}

// --rcfile and --init-file name an rc file in the next word; zsh's --emulate
// names the shell to emulate there.
bool long_option_takes_value(std::string_view name) {
  return name == "rcfile" || name == "init-file" || name == "emulate";
}

// The index of the first word after the long options at the start.
size_t after_long_options(Words args) {
  size_t i = 0;
  while (i < args.size()) {
    std::string_view word = args[i];
    if (!word.starts_with("-")) break;
    std::string_view name = word.substr(word.starts_with("--") ? 2 : 1);
    if (!is_shell_long_option(name)) break;
    i += long_option_takes_value(name) ? 2 : 1;
  }
  return i;
}

CodeInput inline_code() {
  CodeInput input;
  input.inline_code = true;
  return input;
}

CodeInput from_stdin() {
  CodeInput input;
  input.reads_stdin = true;
  return input;
}

bool is_shell_option(std::string_view word) {
  return !word.empty() && (word[0] == '-' || word[0] == '+');
}

// What the letters of the option clusters asked for.
struct ShellOptions {
  bool command_text = false;  // "c"
  bool from_stdin = false;    // "s"
  size_t operands = 0;        // index of the first word after the options
};

// Reads the one-letter options from `start` on, as bash does. A long option
// after them (an error to bash) is taken as one word, with the rc file after
// --rcfile and --init-file.
ShellOptions read_shell_options(Words args, size_t start) {
  ShellOptions options;
  size_t i = start;
  while (i < args.size() && is_shell_option(args[i])) {
    std::string_view word = args[i++];
    if (word == "-" || word == "--") break;  // the end of the options
    if (word.starts_with("--")) {
      if (long_option_takes_value(word.substr(2))) ++i;
      continue;
    }
    for (char letter : word.substr(1)) {
      if (letter == 'c') options.command_text = true;
      if (letter == 's') options.from_stdin = true;
      if (letter == 'o' || letter == 'O') ++i;  // its value is the next word
    }
  }
  options.operands = std::min(i, args.size());
  return options;
}

// The script named by `args[i]`; "-" or none is standard input.
CodeInput script_or_stdin(Words args, size_t i) {
  if (i >= args.size() || args[i] == "-") return from_stdin();
  CodeInput input;
  input.script = args[i];
  return input;
}

// The value of the option letter at `pos` of `args[i]`: the rest of the word,
// or the next word when nothing follows the letter; `next` is the index of
// the word after the value.
struct OptionValue {
  std::string_view text;
  size_t next;
};

OptionValue option_value(Words args, size_t i, size_t pos) {
  std::string_view rest = std::string_view(args[i]).substr(pos + 1);
  if (!rest.empty() || i + 1 >= args.size()) return {rest, i + 1};
  return {args[i + 1], i + 2};
}

CodeInput runs_module(OptionValue module) {
  CodeInput input;
  input.module = module.text;
  input.module_args = module.next;
  return input;
}

// The options of an interpreter that take the next word as their value (code,
// a module, a library, a setting), so that word is not the script.
std::span<const std::string_view> value_options(Runs runs) {
  static constexpr std::string_view kPerl[] = {"-e", "-E", "-I"};
  static constexpr std::string_view kRuby[] = {"-e", "-C", "-E", "-I", "-r"};
  static constexpr std::string_view kNode[] = {
      "-e",       "--eval", "-p",           "--print",  "-r",           "--require",
      "--import", "-C",     "--conditions", "--loader", "--input-type", "--experimental-loader"};
  static constexpr std::string_view kPhp[] = {"-r", "-B", "-R", "-E", "-c", "-d", "-z", "-S", "-t"};
  switch (runs) {
    case Runs::kPerlCode:
      return kPerl;
    case Runs::kRubyCode:
      return kRuby;
    case Runs::kNodeCode:
      return kNode;
    case Runs::kPhpCode:
      return kPhp;
    default:
      return {};
  }
}

// The options whose value is the program itself (code, a module to run):
// with one of them no script is read, from a file or from standard input.
bool gives_program(Runs runs, std::string_view arg) {
  switch (runs) {
    case Runs::kPerlCode:
      return arg == "-e" || arg == "-E";
    case Runs::kRubyCode:
      return arg == "-e";
    case Runs::kNodeCode:
      return arg == "-e" || arg == "--eval" || arg == "-p" || arg == "--print";
    case Runs::kPhpCode:
      return arg == "-r" || arg == "-R";
    default:
      return false;
  }
}

// perl, ruby, node and php, read by whole words: the interpreter runs the
// first word that is not an option or an option's value (or the word after
// "--") as its script, and reads the script from standard input when there is
// none or it is "-".
CodeInput interpreter_input(Runs runs, Words args) {
  std::span<const std::string_view> with_value = value_options(runs);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (gives_program(runs, arg)) return inline_code();
    if (arg == "--") return script_or_stdin(args, i + 1);
    if (arg.empty() || arg[0] != '-' || arg == "-") return script_or_stdin(args, i);
    if (std::find(with_value.begin(), with_value.end(), arg) != with_value.end()) ++i;
  }
  return from_stdin();
}

// /dev/fd/N and /proc/self/fd/N (any process's, too): the descriptor's
// number, when the script is one.
std::optional<std::string_view> descriptor_of(std::string_view script) {
  for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/", "/dev/"}) {
    if (!script.starts_with(folder)) continue;
    std::string_view rest = script.substr(folder.size());
    if (folder == "/dev/") return rest == "stdin" ? std::optional("0") : std::nullopt;
    return rest;
  }
  if (script.starts_with("/proc/")) {
    size_t fd = script.find("/fd/");
    if (fd != std::string_view::npos) return script.substr(fd + 4);
  }
  return std::nullopt;
}

// A script that is a descriptor: standard input, or text another command
// fills.
CodeInput read_descriptor_script(CodeInput input) {
  auto descriptor = descriptor_of(input.script);
  if (!descriptor) return input;
  input.script = {};
  if (*descriptor == "0") {
    input.reads_stdin = true;
  } else {
    input.script_from_descriptor = true;
  }
  return input;
}

}  // namespace

// "c" wins over "s": bash -sc TEXT runs TEXT.
CodeInput shell_code_input(std::span<const std::string> args) {
  ShellOptions options = read_shell_options(args, after_long_options(args));
  if (options.command_text) return inline_code();
  if (options.from_stdin) return from_stdin();
  return script_or_stdin(args, options.operands);
}

CodeInput python_code_input(std::span<const std::string> args) {
  size_t i = 0;
  while (i < args.size()) {
    std::string_view word = args[i];
    if (word == "--") return script_or_stdin(args, i + 1);
    if (!word.starts_with("-") || word == "-") return script_or_stdin(args, i);
    if (word.starts_with("--")) {
      i += word == "--check-hash-based-pycs" ? 2 : 1;
      continue;
    }
    size_t letter = word.find_first_of("cmWX", 1);
    if (letter == std::string_view::npos) {
      ++i;
      continue;
    }
    OptionValue value = option_value(args, i, letter);
    if (word[letter] == 'c') return inline_code();
    if (word[letter] == 'm') return runs_module(value);
    i = value.next;
  }
  return from_stdin();
}

CodeInput code_input(Runs runs, std::span<const std::string> args) {
  if (runs == Runs::kShellCode) return read_descriptor_script(shell_code_input(args));
  if (runs == Runs::kPythonCode) return read_descriptor_script(python_code_input(args));
  if (runs_code(runs)) return read_descriptor_script(interpreter_input(runs, args));
  return {};
}

}  // namespace ostrel_core
