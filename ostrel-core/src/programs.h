// The program table: for every program the classifier knows, one rule that
// says what the program is and how it reads its words. Each rule is looked up
// once per command, by the command's base name; the command rules, the file
// rules, the wrappers and the walk ask the rule instead of testing names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "option_words.h"

namespace ostrel_core {

// What the program needs because of what it is and how it is invoked
// (commands.cc, git_rules.cc, package_rules.cc, deferred_rules.cc).
enum class CommandRule : uint8_t {
  kNone,
  kPrivilege,        // runs things as another user
  kEval,             // runs code it is given as text or reads from a file
  kSignal,           // sends signals
  kGit,              // git's subcommands and settings
  kChmod,            // may set the set-user-ID bit
  kNetcat,           // listens with -l
  kSocat,            // listens, or runs a program, by its addresses
  kOpenssl,          // s_client connects, s_server listens
  kServer,           // a web server: listens
  kPythonModules,    // -m http.server listens, -m pip installs
  kRubyModules,      // -run -e httpd listens
  kPhpServer,        // -S listens
  kRipgrep,          // --pre runs a program on every file
  kSort,             // --compress-program runs a program
  kContainer,        // host mounts and --privileged raise privileges
  kDiskTool,         // writes a disk or partition
  kDiskutil,         // macOS: writes disks except when listing
  kCrontab,          // installs commands that run later
  kAt,               // at: queues commands that run later
  kLaunchctl,        // macOS: loads and starts services
  kSystemctl,        // loads and starts units
  kOpen,             // macOS: opens executables and applications
  kTrap,             // a handler text that runs later
  kAlias,            // texts that run in place of names
  kChangeDirectory,  // cd, pushd, popd: moves where later relative paths land
  // Package managers (package_rules.cc).
  kPip,             // pip install
  kNpm,             // npm install, npm exec
  kNpx,             // downloads and runs a package
  kYarn,            // yarn and pnpm: add, install, dlx
  kBun,             // bun add, install, x
  kBunx,            // downloads and runs a package
  kUv,              // uv pip install, uv tool run, uv add
  kUvx,             // downloads and runs a package
  kPipx,            // installs and runs packages
  kGo,              // go install, go run pkg@version
  kCargo,           // cargo install
  kGem,             // gem install
  kSystemPackages,  // apt, pacman, ...: "install" or -S anywhere
  kBrew,            // brew install
};

// Which of the program's words are paths that it reads, writes or deletes
// (file_args.cc, writer_args.cc, find_args.cc, output_args.cc, sed_args.cc,
// awk_args.cc, git_files.cc).
enum class FileRule : uint8_t {
  kNoFiles,
  kNamesOnly,   // names paths without opening them (echo, basename)
  kDelete,      // every operand
  kCopy,        // the last operand (or the -t folder) is written, the others are read
  kWrite,       // every operand
  kChangeMode,  // every operand's mode or owner
  kRead,        // every operand; options named in `writes` are written
  kOutputs,     // only the options named in `writes`, which are written
  kDd,          // of= is written, if= is read
  kSed,         // reads its operands; -i edits them; its script reads and writes
  kAwk,         // reads its operands; its program reads, writes and runs
  kLn,          // the link it makes, and what the link points to
  kTruncate,
  kShred,
  kTar,
  kUnzip,
  kPatch,
  kFind,      // -delete and the -fprint family
  kGitPaths,  // -C, output options, clean
  kMake,      // -C: builds in another folder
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
  kSourcedCode,  // source and ".": a script read into the running shell
  // Commands made of some of its words (inner_commands).
  kFindCommands,
  kXargsCommand,
  // Wrappers: the command they run is one of their words (wrappers).
  kPrivileged,    // sudo, doas, pkexec
  kSu,            // su: a user, or a command text after -c
  kEnv,           // options and assignments before the command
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

// The options (and operand) whose value names a file or folder the program
// writes: -o FILE, --output=FILE, uniq's second operand.
struct WrittenOptions {
  std::string_view letters;
  std::span<const std::string_view> long_names;
  int operand = -1;  // the index among the operands of one that is written
  // Without an option syntax: whether letters come in clusters ("-sSLo F").
  bool clusters = false;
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
  const WrittenOptions* writes = nullptr;
};

// The rule for a command name, by its base name; a rule with nothing in it
// for programs the table does not hold. A version written after the name
// (python3.12, pip3.11, gcc-12) and the file system type after mkfs. or
// newfs_ do not change the rule.
const ProgramRule& program_rule(std::string_view name);

// The text after the last "/", or all of it: a command given by a path is
// judged like its plain name.
std::string_view base_name(std::string_view name);

// The interpreters and shells whose program comes from their words or
// standard input.
bool runs_code(Runs runs);
bool is_shell(const ProgramRule& rule);

}  // namespace ostrel_core
