// The program table: for every program the classifier knows, one rule that
// says what the program is and how it reads its words. Each rule is looked up
// once per command, by the command's base name; the command rules, the file
// rules, the wrappers and the walk ask the rule instead of testing names.
#pragma once

#include <cstdint>
#include <string_view>

#include "option_words.h"

namespace ostrel_core {

// What the program needs because of what it is and how it is invoked
// (commands.cc).
enum class CommandRule : uint8_t {
  kNone,
  kPrivilege,       // runs things as another user
  kEval,            // runs code it is given as text or reads from a file
  kSignal,          // sends signals
  kGit,             // git's subcommands
  kChmod,           // may set the set-user-ID bit
  kNetcat,          // listens with -l
  kPythonModules,   // -m http.server listens, -m pip installs
  kPip,             // pip install
  kNodePackages,    // npm, npx, yarn, pnpm, bun: install and add
  kInstallCommand,  // gem, go, cargo: "install" first
  kSystemPackages,  // apt, brew, pacman, ...: "install" or -S anywhere
};

// Which of the program's words are paths that it reads, writes or deletes
// (file_args.cc, writer_args.cc, find_args.cc).
enum class FileRule : uint8_t {
  kNoFiles,
  kDelete,      // every operand
  kCopy,        // the last operand is written, the others are read
  kWrite,       // every operand
  kChangeMode,  // every operand's mode or owner
  kRead,        // every operand
  kDd,          // of= is written, if= is read
  kSed,         // reads its operands; -i edits them
  kLn,          // the link it makes
  kTruncate,
  kShred,
  kTar,
  kUnzip,
  kPatch,
  kFind,  // -delete and the -fprint family
};

// Whether the program runs another command or code, and how it finds it.
enum class Runs : uint8_t {
  kNothing,
  // Code: where the program comes from is read by code_input.
  kShellCode,
  kPythonCode,
  kPerlCode,
  kRubyCode,
  kNodeCode,
  kPhpCode,
  // Commands made of some of its words (inner_commands).
  kFindCommands,
  kXargsCommand,
  // Wrappers: the command they run is one of their words (wrappers).
  kPrivileged,    // sudo, doas, pkexec
  kSu,            // su: a user, or a command text after -c
  kEnv,           // assignments before the command
  kNice,          // -n takes a value
  kAfterOptions,  // the first word that is no option
  kTimeout,       // a duration before the command
  kIonice,        // -c, -n, -p take values
  kTrace,         // strace, ltrace
  kExec,          // the first operand
  kStdbuf,        // the first operand
  kFlock,         // a lock file before the command, or -c TEXT
  kWatch,         // a command text
  kChroot,        // a new root before the command
};

// What the program does on the network by itself.
enum class Network : uint8_t {
  kOffline,
  kEgress,  // a network client: it connects out
};

struct ProgramRule {
  std::string_view name;
  CommandRule command = CommandRule::kNone;
  FileRule files = FileRule::kNoFiles;
  Runs runs = Runs::kNothing;
  Network network = Network::kOffline;
  // How the program reads its options, where a rule needs to know; null
  // where the rules read the words by hand.
  const OptionSyntax* options = nullptr;
};

// The rule for a command name, by its base name; a rule with nothing in it
// for programs the table does not hold.
const ProgramRule& program_rule(std::string_view name);

// The text after the last "/", or all of it: a command given by a path is
// judged like its plain name.
std::string_view base_name(std::string_view name);

// The interpreters and shells whose program comes from their words or
// standard input.
bool runs_code(Runs runs);
bool is_shell(const ProgramRule& rule);

// Programs that run a command found among their words.
bool is_wrapper(Runs runs);

}  // namespace ostrel_core
