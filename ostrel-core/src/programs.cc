// The program table, sorted by name, and the option syntaxes of the programs
// whose options the rules read. Option tables list every long option of the
// program, so that abbreviations resolve as the program resolves them, and
// every option that takes a value, so that no value is taken for a file and
// no file for a value.
#include "programs.h"

#include <algorithm>
#include <array>

namespace ostrel_core {
namespace {

using enum CommandRule;
using enum FileRule;
using enum Runs;
using enum Network;

// --- Option syntaxes -------------------------------------------------------

constexpr std::string_view kSedValues[] = {"expression", "file", "line-length"};
constexpr std::string_view kSedFlags[] = {
    "in-place", "quiet",    "silent",         "debug",      "follow-symlinks", "posix",
    "help",     "separate", "sandbox",        "unbuffered", "null-data",       "zero-terminated",
    "binary",   "version",  "regexp-extended"};
constexpr OptionSyntax kSedOptions{"efl", "i", kSedValues, kSedFlags};

constexpr std::string_view kLnValues[] = {"target-directory", "suffix"};
constexpr std::string_view kLnFlags[] = {
    "backup",         "directory", "force",    "interactive",         "logical",
    "no-dereference", "physical",  "relative", "no-target-directory", "symbolic",
    "verbose",        "help",      "version"};
constexpr OptionSyntax kLnOptions{"St", "", kLnValues, kLnFlags};

constexpr std::string_view kTruncateValues[] = {"reference", "size"};
constexpr std::string_view kTruncateFlags[] = {"no-create", "io-blocks", "help", "version"};
constexpr OptionSyntax kTruncateOptions{"rs", "", kTruncateValues, kTruncateFlags};

constexpr std::string_view kShredValues[] = {"iterations", "random-source", "size"};
constexpr std::string_view kShredFlags[] = {"remove", "force", "verbose", "exact",
                                            "zero",   "help",  "version"};
constexpr OptionSyntax kShredOptions{"ns", "", kShredValues, kShredFlags};

// Of tar's long options without a value only those the rule looks for: an
// abbreviation they would make ambiguous makes tar refuse to run.
constexpr std::string_view kTarValues[] = {"directory",
                                           "file",
                                           "add-file",
                                           "after-date",
                                           "blocking-factor",
                                           "checkpoint-action",
                                           "exclude",
                                           "exclude-from",
                                           "exclude-ignore",
                                           "exclude-ignore-recursive",
                                           "exclude-tag",
                                           "exclude-tag-all",
                                           "exclude-tag-under",
                                           "files-from",
                                           "format",
                                           "group",
                                           "group-map",
                                           "hole-detection",
                                           "index-file",
                                           "info-script",
                                           "label",
                                           "level",
                                           "listed-incremental",
                                           "mode",
                                           "mtime",
                                           "new-volume-script",
                                           "newer",
                                           "newer-mtime",
                                           "no-quote-chars",
                                           "owner",
                                           "owner-map",
                                           "pax-option",
                                           "quote-chars",
                                           "quoting-style",
                                           "record-size",
                                           "rmt-command",
                                           "rsh-command",
                                           "sort",
                                           "sparse-version",
                                           "starting-file",
                                           "strip-components",
                                           "suffix",
                                           "tape-length",
                                           "to-command",
                                           "transform",
                                           "use-compress-program",
                                           "volno-file",
                                           "warning",
                                           "xattrs-exclude",
                                           "xattrs-include",
                                           "xform"};
constexpr std::string_view kTarFlags[] = {"extract", "get",      "create",      "append",
                                          "update",  "catenate", "concatenate", "delete"};
constexpr OptionSyntax kTarOptions{"bCfFgHIKLNTVX", "", kTarValues, kTarFlags};

constexpr OptionSyntax kUnzipOptions{"dP", "", {}, {}};

constexpr std::string_view kPatchValues[] = {
    "strip",  "fuzz",      "input",         "output",          "reject-file",
    "ifdef",  "get",       "quoting-style", "version-control", "prefix",
    "suffix", "directory", "reject-format", "read-only",       "basename-prefix"};
constexpr std::string_view kPatchFlags[] = {"ignore-whitespace",
                                            "context",
                                            "ed",
                                            "normal",
                                            "unified",
                                            "forward",
                                            "reverse",
                                            "set-utc",
                                            "set-time",
                                            "remove-empty-files",
                                            "backup",
                                            "batch",
                                            "force",
                                            "quiet",
                                            "backup-if-mismatch",
                                            "silent",
                                            "verbose",
                                            "dry-run",
                                            "posix",
                                            "no-backup-if-mismatch",
                                            "binary",
                                            "merge",
                                            "help",
                                            "version"};
constexpr OptionSyntax kPatchOptions{"BDFVYdgioprz", "", kPatchValues, kPatchFlags};

constexpr std::string_view kXargsValues[] = {"arg-file",  "delimiter", "max-args",
                                             "max-procs", "max-chars", "process-slot-var"};
constexpr std::string_view kXargsFlags[] = {
    "null",        "eof",     "replace", "max-lines", "open-tty", "interactive", "no-run-if-empty",
    "show-limits", "verbose", "exit",    "help",      "version"};
constexpr OptionSyntax kXargsOptions{"EILPadns", "eil", kXargsValues, kXargsFlags, false};

// su looks for -c among all its words.
constexpr std::string_view kSuValues[] = {"command",    "session-command", "group",
                                          "supp-group", "shell",           "whitelist-environment"};
constexpr std::string_view kSuFlags[] = {"fast", "login", "preserve-environment",
                                         "pty",  "help",  "version"};
constexpr OptionSyntax kSuOptions{"cgGsw", "", kSuValues, kSuFlags};

// The wrappers that stop at their first operand.
constexpr OptionSyntax kExecOptions{"a", "", {}, {}, false};

constexpr std::string_view kStdbufValues[] = {"input", "output", "error"};
constexpr std::string_view kStdbufFlags[] = {"help", "version"};
constexpr OptionSyntax kStdbufOptions{"ioe", "", kStdbufValues, kStdbufFlags, false};

constexpr std::string_view kFlockValues[] = {"timeout", "conflict-exit-code"};
constexpr std::string_view kFlockFlags[] = {"shared",  "exclusive", "unlock", "nonblock", "close",
                                            "no-fork", "verbose",   "help",   "version"};
constexpr OptionSyntax kFlockOptions{"wE", "", kFlockValues, kFlockFlags, false};

constexpr std::string_view kWatchValues[] = {"interval", "equexit"};
constexpr std::string_view kWatchFlags[] = {"beep",    "color",   "differences", "errexit",
                                            "chgexit", "precise", "no-title",    "no-wrap",
                                            "exec",    "help",    "version"};
constexpr OptionSyntax kWatchOptions{"nq", "d", kWatchValues, kWatchFlags, false};

constexpr std::string_view kChrootValues[] = {"groups", "userspec"};
constexpr std::string_view kChrootFlags[] = {"skip-chdir", "help", "version"};
constexpr OptionSyntax kChrootOptions{"", "", kChrootValues, kChrootFlags, false};

// --- The table ---------------------------------------------------------------

constexpr ProgramRule kPrograms[] = {
    {.name = ".", .command = kEval},
    {.name = "apk", .command = kSystemPackages},
    {.name = "apt", .command = kSystemPackages},
    {.name = "apt-get", .command = kSystemPackages},
    {.name = "awk", .files = kRead},
    {.name = "bash", .runs = kShellCode},
    {.name = "brew", .command = kSystemPackages},
    {.name = "builtin", .runs = kAfterOptions},
    {.name = "bun", .command = kNodePackages},
    {.name = "busybox", .runs = kAfterOptions},
    {.name = "cargo", .command = kInstallCommand},
    {.name = "cat", .files = kRead},
    {.name = "chgrp", .files = kChangeMode},
    {.name = "chmod", .command = kChmod, .files = kChangeMode},
    {.name = "chown", .files = kChangeMode},
    {.name = "chroot", .runs = kChroot, .options = &kChrootOptions},
    {.name = "command", .runs = kAfterOptions},
    {.name = "cp", .files = kCopy},
    {.name = "curl", .network = kEgress},
    {.name = "cut", .files = kRead},
    {.name = "dash", .runs = kShellCode},
    {.name = "dd", .files = kDd},
    {.name = "diff", .files = kRead},
    {.name = "dig", .network = kEgress},
    {.name = "dnf", .command = kSystemPackages},
    {.name = "doas", .command = kPrivilege, .runs = kPrivileged},
    {.name = "env", .runs = kEnv},
    {.name = "eval", .command = kEval},
    {.name = "exec", .runs = kExec, .options = &kExecOptions},
    {.name = "file", .files = kRead},
    {.name = "find", .files = kFind, .runs = kFindCommands},
    {.name = "flock", .runs = kFlock, .options = &kFlockOptions},
    {.name = "ftp", .network = kEgress},
    {.name = "gem", .command = kInstallCommand},
    {.name = "git", .command = kGit},
    {.name = "go", .command = kInstallCommand},
    {.name = "grep", .files = kRead},
    {.name = "head", .files = kRead},
    {.name = "hexdump", .files = kRead},
    {.name = "host", .network = kEgress},
    {.name = "install", .files = kCopy},
    {.name = "ionice", .runs = kIonice},
    {.name = "kill", .command = kSignal},
    {.name = "killall", .command = kSignal},
    {.name = "ksh", .runs = kShellCode},
    {.name = "less", .files = kRead},
    {.name = "ln", .files = kLn, .options = &kLnOptions},
    {.name = "ltrace", .runs = kTrace},
    {.name = "mkdir", .files = kWrite},
    {.name = "more", .files = kRead},
    {.name = "mv", .files = kCopy},
    {.name = "nc", .command = kNetcat, .network = kEgress},
    {.name = "ncat", .command = kNetcat, .network = kEgress},
    {.name = "netcat", .command = kNetcat, .network = kEgress},
    {.name = "nice", .runs = kNice},
    {.name = "nmap", .network = kEgress},
    {.name = "node", .runs = kNodeCode},
    {.name = "nohup", .runs = kAfterOptions},
    {.name = "npm", .command = kNodePackages},
    {.name = "npx", .command = kNodePackages},
    {.name = "nslookup", .network = kEgress},
    {.name = "od", .files = kRead},
    {.name = "pacman", .command = kSystemPackages},
    {.name = "patch", .files = kPatch, .options = &kPatchOptions},
    {.name = "perl", .runs = kPerlCode},
    {.name = "php", .runs = kPhpCode},
    {.name = "ping", .network = kEgress},
    {.name = "pip", .command = kPip},
    {.name = "pip3", .command = kPip},
    {.name = "pkexec", .command = kPrivilege, .runs = kPrivileged},
    {.name = "pkill", .command = kSignal},
    {.name = "pnpm", .command = kNodePackages},
    {.name = "python", .command = kPythonModules, .runs = kPythonCode},
    {.name = "python3", .command = kPythonModules, .runs = kPythonCode},
    {.name = "rm", .files = kDelete},
    {.name = "rmdir", .files = kDelete},
    {.name = "rsync", .network = kEgress},
    {.name = "ruby", .runs = kRubyCode},
    {.name = "scp", .network = kEgress},
    {.name = "sed", .files = kSed, .options = &kSedOptions},
    {.name = "setsid", .runs = kAfterOptions},
    {.name = "sftp", .network = kEgress},
    {.name = "sh", .runs = kShellCode},
    {.name = "shred", .files = kShred, .options = &kShredOptions},
    {.name = "sort", .files = kRead},
    {.name = "source", .command = kEval},
    {.name = "ssh", .network = kEgress},
    {.name = "stat", .files = kRead},
    {.name = "stdbuf", .runs = kStdbuf, .options = &kStdbufOptions},
    {.name = "strace", .runs = kTrace},
    {.name = "strings", .files = kRead},
    {.name = "su", .command = kPrivilege, .runs = kSu, .options = &kSuOptions},
    {.name = "sudo", .command = kPrivilege, .runs = kPrivileged},
    {.name = "tail", .files = kRead},
    {.name = "tar", .files = kTar, .options = &kTarOptions},
    {.name = "tee", .files = kWrite},
    {.name = "telnet", .network = kEgress},
    {.name = "time", .runs = kAfterOptions},
    {.name = "timeout", .runs = kTimeout},
    {.name = "touch", .files = kWrite},
    {.name = "tr", .files = kRead},
    {.name = "traceroute", .network = kEgress},
    {.name = "truncate", .files = kTruncate, .options = &kTruncateOptions},
    {.name = "uniq", .files = kRead},
    {.name = "unlink", .files = kDelete},
    {.name = "unzip", .files = kUnzip, .options = &kUnzipOptions},
    {.name = "watch", .runs = kWatch, .options = &kWatchOptions},
    {.name = "wc", .files = kRead},
    {.name = "wget", .network = kEgress},
    {.name = "xargs", .runs = kXargsCommand, .options = &kXargsOptions},
    {.name = "xxd", .files = kRead},
    {.name = "yarn", .command = kNodePackages},
    {.name = "yum", .command = kSystemPackages},
    {.name = "zsh", .runs = kShellCode},
};

constexpr bool names_sorted_and_unique() {
  for (size_t i = 1; i < std::size(kPrograms); ++i) {
    if (!(kPrograms[i - 1].name < kPrograms[i].name)) return false;
  }
  return true;
}
static_assert(names_sorted_and_unique(), "kPrograms must stay sorted by name, each name once");

constexpr ProgramRule kUnknownProgram{};

}  // namespace

const ProgramRule& program_rule(std::string_view name) {
  std::string_view base = base_name(name);
  const ProgramRule* end = std::end(kPrograms);
  const ProgramRule* found = std::lower_bound(
      std::begin(kPrograms), end, base,
      [](const ProgramRule& rule, std::string_view wanted) { return rule.name < wanted; });
  if (found != end && found->name == base) return *found;
  return kUnknownProgram;
}

std::string_view base_name(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool runs_code(Runs runs) {
  return runs >= Runs::kShellCode && runs <= Runs::kPhpCode;
}

bool is_shell(const ProgramRule& rule) {
  return rule.runs == Runs::kShellCode;
}

bool is_wrapper(Runs runs) {
  return runs >= Runs::kPrivileged;
}

}  // namespace ostrel_core
