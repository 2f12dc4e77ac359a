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
// Long options that take no separate value word, listed with the value lists so that an
// abbreviation resolves only when one name starts with it: "--in" can only mean in-place, while
// "--s" matches silent, separate and sandbox and so stays ambiguous.
constexpr std::string_view kSedFlags[] = {
    "in-place", "quiet",    "silent",         "debug",      "follow-symlinks", "posix",
    "help",     "separate", "sandbox",        "unbuffered", "null-data",       "zero-terminated",
    "binary",   "version",  "regexp-extended"};
// In the first string are the short letters that take a value, either the next word or attached
// text: sed -e SCRIPT, -f FILE, -l N. In the second is -i, whose suffix is optional and must be
// attached, so in "sed -i x" the x stays an operand.
constexpr OptionSyntax kSedOptions{"efl", "i", kSedValues, kSedFlags};

constexpr std::string_view kLnValues[] = {"target-directory", "suffix"};
// Long options whose value, if any, never takes the next word; --backup[=CONTROL] is one of these,
// since its value can only be attached with "=".
constexpr std::string_view kLnFlags[] = {
    "backup",         "directory", "force",    "interactive",         "logical",
    "no-dereference", "physical",  "relative", "no-target-directory", "symbolic",
    "verbose",        "help",      "version"};
// ln's -S SUFFIX and -t DIRECTORY each take the next word, so in "ln -t dir a" only a is a file to
// link.
constexpr OptionSyntax kLnOptions{"St", "", kLnValues, kLnFlags};

constexpr std::string_view kTruncateValues[] = {"reference", "size"};
// Without these entries "--no" could not be told apart from a value option, so its next word could
// be taken as a size or a file.
constexpr std::string_view kTruncateFlags[] = {"no-create", "io-blocks", "help", "version"};
// -r REFERENCE and -s SIZE take values; in "truncate -s 0 f" the 0 is a size and only f is a file.
constexpr OptionSyntax kTruncateOptions{"rs", "", kTruncateValues, kTruncateFlags};

constexpr std::string_view kShredValues[] = {"iterations", "random-source", "size"};
// zero, exact and remove are here; remove's optional HOW can only be attached, so it never
// swallows the file after it.
constexpr std::string_view kShredFlags[] = {"remove", "force", "verbose", "exact",
                                            "zero",   "help",  "version"};
// -n ITERATIONS and -s SIZE take the next word, so in "shred -n 3 f" the 3 is no file.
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
// Only the operation modes are listed, so abbreviations such as "--ext" for extract resolve the
// way tar resolves them.
constexpr std::string_view kTarFlags[] = {"extract", "get",      "create",      "append",
                                          "update",  "catenate", "concatenate", "delete"};
// Each of these short letters takes a value, -f ARCHIVE and -C DIR among them, so "tar -C /x -f
// a.tar" reads /x as a folder and a.tar as the archive rather than as members.
constexpr OptionSyntax kTarOptions{"bCfFgHIKLNTVX", "", kTarValues, kTarFlags};

// unzip's -d EXDIR and -P PASSWORD take the next word; no long options are listed.
constexpr OptionSyntax kUnzipOptions{"dP", "", {}, {}};

constexpr std::string_view kPatchValues[] = {
    "strip",  "fuzz",      "input",         "output",          "reject-file",
    "ifdef",  "get",       "quoting-style", "version-control", "prefix",
    "suffix", "directory", "reject-format", "read-only",       "basename-prefix"};
// backup-if-mismatch and its negation are both listed, so "--backup" is an exact name and
// "--backup-i" an abbreviation of one option.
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
// Each letter takes a value: -B and -Y prefixes, -D a symbol, -F fuzz, -V a method, -d a folder,
// -g and -p numbers, -i and -o files, -r the reject file, -z a suffix.
constexpr OptionSyntax kPatchOptions{"BDFVYdgioprz", "", kPatchValues, kPatchFlags};

constexpr std::string_view kXargsValues[] = {"arg-file",  "delimiter", "max-args",
                                             "max-procs", "max-chars", "process-slot-var"};
// eof, replace and max-lines are here even though they carry a value, because that value is
// optional and only ever attached with "=".
constexpr std::string_view kXargsFlags[] = {
    "null",        "eof",     "replace", "max-lines", "open-tty", "interactive", "no-run-if-empty",
    "show-limits", "verbose", "exit",    "help",      "version"};
// "eil" are the short letters whose value is optional and must be attached (-e[EOF], -i[REPLACE],
// -l[N]). The closing false, as for the wrappers below, stops option reading at the first operand,
// which is the command xargs runs.
constexpr OptionSyntax kXargsOptions{"EILPadns", "eil", kXargsValues, kXargsFlags, false};

// su looks for -c among all its words.
constexpr std::string_view kSuValues[] = {"command",    "session-command", "group",
                                          "supp-group", "shell",           "whitelist-environment"};
// login is here, so "--l" resolves to --login rather than to a value option.
constexpr std::string_view kSuFlags[] = {"fast", "login", "preserve-environment",
                                         "pty",  "help",  "version"};
// -c COMMAND, -g and -G groups, -s SHELL and -w a variable list each take the next word, so none
// of them is read as the user name.
constexpr OptionSyntax kSuOptions{"cgGsw", "", kSuValues, kSuFlags};

// The wrappers that stop at their first operand.
constexpr OptionSyntax kExecOptions{"a", "", {}, {}, false};

constexpr std::string_view kStdbufValues[] = {"input", "output", "error"};
constexpr std::string_view kStdbufFlags[] = {"help", "version"};
// -i, -o and -e each take a mode, as in "stdbuf -o L cmd"; the word after the mode starts the
// wrapped command.
constexpr OptionSyntax kStdbufOptions{"ioe", "", kStdbufValues, kStdbufFlags, false};

constexpr std::string_view kFlockValues[] = {"timeout", "conflict-exit-code"};
constexpr std::string_view kFlockFlags[] = {"shared",  "exclusive", "unlock", "nonblock", "close",
                                            "no-fork", "verbose",   "help",   "version"};
// -w SECONDS and -E CODE take values; the first operand after them is the lock file and the rest
// is the command.
constexpr OptionSyntax kFlockOptions{"wE", "", kFlockValues, kFlockFlags, false};

constexpr std::string_view kWatchValues[] = {"interval", "equexit"};
constexpr std::string_view kWatchFlags[] = {"beep",    "color",   "differences", "errexit",
                                            "chgexit", "precise", "no-title",    "no-wrap",
                                            "exec",    "help",    "version"};
// -n INTERVAL and -q CODE take the next word; -d takes an optional value that must be attached, so
// "watch -d ls" runs ls.
constexpr OptionSyntax kWatchOptions{"nq", "d", kWatchValues, kWatchFlags, false};

constexpr std::string_view kChrootValues[] = {"groups", "userspec"};
constexpr std::string_view kChrootFlags[] = {"skip-chdir", "help", "version"};
// No short letter takes a value here; --groups and --userspec take theirs, and the first operand
// is the new root.
constexpr OptionSyntax kChrootOptions{"", "", kChrootValues, kChrootFlags, false};

// sparse and no-preserve need a value, while preserve, reflink and update take only an optional
// one attached with "=", so those three sit with the flags.
constexpr std::string_view kCpValues[] = {"suffix", "target-directory", "sparse", "no-preserve"};
constexpr std::string_view kCpFlags[] = {"archive",
                                         "attributes-only",
                                         "backup",
                                         "copy-contents",
                                         "debug",
                                         "dereference",
                                         "force",
                                         "interactive",
                                         "link",
                                         "no-dereference",
                                         "no-clobber",
                                         "parents",
                                         "preserve",
                                         "recursive",
                                         "reflink",
                                         "remove-destination",
                                         "strip-trailing-slashes",
                                         "symbolic-link",
                                         "no-target-directory",
                                         "update",
                                         "one-file-system",
                                         "verbose",
                                         "context",
                                         "keep-directory-symlink",
                                         "help",
                                         "version"};
// -S SUFFIX and -t DIRECTORY take the next word, so in "cp -t dst a b" dst is the target and a and
// b are the sources.
constexpr OptionSyntax kCpOptions{"St", "", kCpValues, kCpFlags};

constexpr std::string_view kMvValues[] = {"suffix", "target-directory"};
constexpr std::string_view kMvFlags[] = {"backup",
                                         "context",
                                         "debug",
                                         "exchange",
                                         "force",
                                         "interactive",
                                         "no-clobber",
                                         "no-copy",
                                         "strip-trailing-slashes",
                                         "no-target-directory",
                                         "update",
                                         "verbose",
                                         "help",
                                         "version"};
// mv uses the same short letters as cp: -S and -t take values.
constexpr OptionSyntax kMvOptions{"St", "", kMvValues, kMvFlags};

constexpr std::string_view kInstallValues[] = {
    "group", "mode", "owner", "suffix", "target-directory", "strip-program"};
constexpr std::string_view kInstallFlags[] = {"backup",
                                              "compare",
                                              "debug",
                                              "directory",
                                              "preserve-timestamps",
                                              "strip",
                                              "no-target-directory",
                                              "verbose",
                                              "preserve-context",
                                              "context",
                                              "help",
                                              "version"};
// -g, -m, -o, -S and -t take the next word, so in "install -m 755 f d" the 755 is a mode, not a
// source.
constexpr OptionSyntax kInstallOptions{"gmoSt", "", kInstallValues, kInstallFlags};

// "sort" is here as the --sort=WORD option, which takes a value and differs from the program's
// name.
constexpr std::string_view kSortValues[] = {"key",
                                            "output",
                                            "buffer-size",
                                            "temporary-directory",
                                            "field-separator",
                                            "files0-from",
                                            "compress-program",
                                            "batch-size",
                                            "parallel",
                                            "random-source",
                                            "sort"};
constexpr std::string_view kSortFlags[] = {"ignore-leading-blanks",
                                           "dictionary-order",
                                           "ignore-case",
                                           "general-numeric-sort",
                                           "ignore-nonprinting",
                                           "month-sort",
                                           "human-numeric-sort",
                                           "numeric-sort",
                                           "random-sort",
                                           "reverse",
                                           "version-sort",
                                           "check",
                                           "merge",
                                           "stable",
                                           "unique",
                                           "zero-terminated",
                                           "debug",
                                           "help",
                                           "version"};
// -k, -o, -S, -T and -t take values; -o names the file sort writes, which kWritesDashO picks up in
// the table.
constexpr OptionSyntax kSortOptions{"koSTt", "", kSortValues, kSortFlags};

// GNU's and macOS's base64 together: -w and -b wrap, -i and -o name files.
constexpr std::string_view kBase64Values[] = {"wrap", "break", "input", "output"};
constexpr std::string_view kBase64Flags[] = {"decode", "ignore-garbage", "help", "version"};
// The four letters take the next word, so "base64 -w 0 f" reads f and not 0.
constexpr OptionSyntax kBase64Options{"wbio", "", kBase64Values, kBase64Flags};

constexpr std::string_view kUniqValues[] = {"skip-fields", "skip-chars", "check-chars"};
constexpr std::string_view kUniqFlags[] = {"count",           "repeated",    "all-repeated",
                                           "group",           "ignore-case", "unique",
                                           "zero-terminated", "help",        "version"};
// -f, -s and -w take counts; the output file is uniq's second operand, covered by
// kWritesSecondOperand.
constexpr OptionSyntax kUniqOptions{"fsw", "", kUniqValues, kUniqFlags};

constexpr std::string_view kTreeValues[] = {"charset", "filelimit", "timefmt", "sort"};
// -L level, -P and -I patterns, -o file, -H base and -T title take the next word; no long options
// are listed.
constexpr OptionSyntax kTreeOptions{"LPIoHT", "", kTreeValues, {}};

// gawk's options; the other awks know a few of them.
constexpr std::string_view kAwkValues[] = {"field-separator", "assign", "file", "source", "exec",
                                           "include",         "load"};
// dump-variables, debug, lint, pretty-print and profile take an optional value, and it can only be
// attached, so they are listed with the flags.
constexpr std::string_view kAwkFlags[] = {"characters-as-bytes",
                                          "traditional",
                                          "copyright",
                                          "dump-variables",
                                          "debug",
                                          "gen-pot",
                                          "help",
                                          "lint",
                                          "bignum",
                                          "use-lc-numeric",
                                          "non-decimal-data",
                                          "optimize",
                                          "no-optimize",
                                          "pretty-print",
                                          "profile",
                                          "posix",
                                          "re-interval",
                                          "sandbox",
                                          "lint-old",
                                          "version",
                                          "csv"};
// -F, -v, -f, -e, -E, -i, -l and -W take a value. -o, -p, -d, -D and -L take one only when it is
// attached, so "awk -d 'prog' f" keeps 'prog' as the program text.
constexpr OptionSyntax kAwkOptions{"FvfeEilW", "opdDL", kAwkValues, kAwkFlags};

constexpr std::string_view kEnvValues[] = {"unset", "chdir", "split-string", "argv0"};
constexpr std::string_view kEnvFlags[] = {"ignore-environment",   "null",          "debug",
                                          "default-signal",       "ignore-signal", "block-signal",
                                          "list-signal-handling", "help",          "version"};
// -u, -C, -S and -a take the values of unset, chdir, split-string and argv0; -P takes a word too.
// The false stops at the first operand, where the command begins.
constexpr OptionSyntax kEnvOptions{"uCSPa", "", kEnvValues, kEnvFlags, false};

constexpr std::string_view kMakeValues[] = {"directory", "file",       "makefile", "include-dir",
                                            "old-file",  "assume-old", "new-file", "assume-new",
                                            "what-if",   "eval"};
// jobs, load-average, output-sync, debug and shuffle take an optional value and only with "=", so
// they sit with the flags.
constexpr std::string_view kMakeFlags[] = {"always-make",
                                           "environment-overrides",
                                           "ignore-errors",
                                           "keep-going",
                                           "just-print",
                                           "dry-run",
                                           "recon",
                                           "print-data-base",
                                           "question",
                                           "no-builtin-rules",
                                           "no-builtin-variables",
                                           "silent",
                                           "quiet",
                                           "no-silent",
                                           "stop",
                                           "no-keep-going",
                                           "touch",
                                           "trace",
                                           "version",
                                           "print-directory",
                                           "no-print-directory",
                                           "warn-undefined-variables",
                                           "help",
                                           "check-symlink-times",
                                           "debug",
                                           "jobs",
                                           "load-average",
                                           "output-sync",
                                           "shuffle"};
// -C, -f, -I, -o, -W and -E take the next word. -j, -l and -O take a value only when it is
// attached, so "make -j 4" leaves 4 as an operand, as make itself does.
constexpr OptionSyntax kMakeOptions{"CfIoWE", "jlO", kMakeValues, kMakeFlags};

// --- Files that options write ------------------------------------------------

constexpr std::string_view kOutput[] = {"output"};
// The file named by -o or by --output, or by any abbreviation that resolves to it.
constexpr WrittenOptions kWritesDashO{"o", kOutput};
// No option; the third field picks the operand at index 1, so in "uniq in out" the file written is
// out.
constexpr WrittenOptions kWritesSecondOperand{"", {}, 1};
// Only the short -o names the output; no long name is matched.
constexpr WrittenOptions kWritesCompilerOutput{"o", {}};
constexpr std::string_view kCurlOutputs[] = {"output",  "dump-header", "cookie-jar",
                                             "trace",   "trace-ascii", "stderr",
                                             "libcurl", "etag-save",   "output-dir"};
// curl writes to the files given by -o, -D and -c and by the listed long options; --output-dir
// names a folder that downloads land in.
constexpr WrittenOptions kCurlWrites{"oDc", kCurlOutputs, -1, true};
constexpr std::string_view kWgetOutputs[] = {"output-document", "output-file", "append-output",
                                             "directory-prefix", "save-cookies"};
// wget's -O and -o name files, -a appends to a log and -P sets the folder downloads go to.
constexpr WrittenOptions kWgetWrites{"OoaP", kWgetOutputs, -1, true};

// --- The table ---------------------------------------------------------------

constexpr ProgramRule kPrograms[] = {
    {.name = ".", .command = kEval, .runs = kSourcedCode},
    {.name = "[", .files = kNamesOnly},
    {.name = "alias", .command = kAlias},
    {.name = "apk", .command = kSystemPackages},
    {.name = "apt", .command = kSystemPackages},
    {.name = "apt-get", .command = kSystemPackages},
    {.name = "aria2c", .network = kEgress},
    {.name = "at", .command = kAt},
    {.name = "awk", .files = kAwk, .options = &kAwkOptions},
    {.name = "base64", .files = kRead, .options = &kBase64Options, .writes = &kWritesDashO},
    {.name = "basename", .files = kNamesOnly},
    {.name = "bash", .runs = kShellCode},
    {.name = "batch", .command = kEval},
    {.name = "brew", .command = kBrew},
    {.name = "builtin", .runs = kAfterOptions},
    {.name = "bun", .command = kBun},
    {.name = "bunx", .command = kBunx},
    {.name = "busybox", .runs = kAfterOptions},
    {.name = "c++", .files = kOutputs, .writes = &kWritesCompilerOutput},
    {.name = "cargo", .command = kCargo},
    {.name = "cat", .files = kRead},
    {.name = "cc", .files = kOutputs, .writes = &kWritesCompilerOutput},
    {.name = "cd", .command = kChangeDirectory, .files = kNamesOnly},
    {.name = "cfdisk", .command = kDiskTool},
    {.name = "chgrp", .files = kChangeMode},
    {.name = "chmod", .command = kChmod, .files = kChangeMode},
    {.name = "chown", .files = kChangeMode},
    {.name = "chroot", .runs = kChroot, .options = &kChrootOptions},
    {.name = "clang", .files = kOutputs, .writes = &kWritesCompilerOutput},
    {.name = "clang++", .files = kOutputs, .writes = &kWritesCompilerOutput},
    {.name = "command", .runs = kAfterOptions},
    {.name = "cp", .files = kCopy, .options = &kCpOptions},
    {.name = "crontab", .command = kCrontab},
    {.name = "curl", .files = kOutputs, .network = kEgress, .writes = &kCurlWrites},
    {.name = "cut", .files = kRead},
    {.name = "dash", .runs = kShellCode},
    {.name = "dd", .files = kDd},
    {.name = "diff", .files = kRead},
    {.name = "dig", .network = kEgress},
    {.name = "dirname", .files = kNamesOnly},
    {.name = "diskutil", .command = kDiskutil},
    {.name = "dnf", .command = kSystemPackages},
    {.name = "doas", .command = kPrivilege, .runs = kPrivileged},
    {.name = "docker", .command = kContainer},
    {.name = "echo", .files = kNamesOnly},
    {.name = "env", .runs = kEnv, .options = &kEnvOptions},
    {.name = "eval", .command = kEval},
    {.name = "exec", .runs = kExec, .options = &kExecOptions},
    {.name = "fdisk", .command = kDiskTool},
    {.name = "file", .files = kRead},
    {.name = "find", .files = kFind, .runs = kFindCommands},
    {.name = "flock", .runs = kFlock, .options = &kFlockOptions},
    {.name = "ftp", .network = kEgress},
    {.name = "g++", .files = kOutputs, .writes = &kWritesCompilerOutput},
    {.name = "gawk", .files = kAwk, .options = &kAwkOptions},
    {.name = "gcc", .files = kOutputs, .writes = &kWritesCompilerOutput},
    {.name = "gdisk", .command = kDiskTool},
    {.name = "gem", .command = kGem},
    {.name = "git", .command = kGit, .files = kGitPaths},
    {.name = "go", .command = kGo, .files = kOutputs, .writes = &kWritesCompilerOutput},
    {.name = "grep", .files = kRead},
    {.name = "gsed", .files = kSed, .options = &kSedOptions},
    {.name = "head", .files = kRead},
    {.name = "hexdump", .files = kRead},
    {.name = "host", .network = kEgress},
    {.name = "http", .network = kEgress},
    {.name = "httpd", .command = kServer},
    {.name = "https", .network = kEgress},
    {.name = "install", .files = kCopy, .options = &kInstallOptions},
    {.name = "ionice", .runs = kIonice},
    {.name = "kill", .command = kSignal},
    {.name = "killall", .command = kSignal},
    {.name = "ksh", .runs = kShellCode},
    {.name = "launchctl", .command = kLaunchctl},
    {.name = "less", .files = kRead},
    {.name = "lftp", .network = kEgress},
    {.name = "ln", .files = kLn, .options = &kLnOptions},
    {.name = "ltrace", .runs = kTrace},
    {.name = "make", .files = kMake, .options = &kMakeOptions},
    {.name = "mawk", .files = kAwk, .options = &kAwkOptions},
    {.name = "mkdir", .files = kWrite},
    {.name = "mke2fs", .command = kDiskTool},
    {.name = "mkfs", .command = kDiskTool},
    {.name = "mkswap", .command = kDiskTool},
    {.name = "more", .files = kRead},
    {.name = "mosh", .network = kEgress},
    {.name = "mtr", .network = kEgress},
    {.name = "mv", .files = kCopy, .options = &kMvOptions},
    {.name = "nawk", .files = kAwk, .options = &kAwkOptions},
    {.name = "nc", .command = kNetcat, .network = kEgress},
    {.name = "nc.openbsd", .command = kNetcat, .network = kEgress},
    {.name = "nc.traditional", .command = kNetcat, .network = kEgress},
    {.name = "ncat", .command = kNetcat, .network = kEgress},
    {.name = "nerdctl", .command = kContainer},
    {.name = "netcat", .command = kNetcat, .network = kEgress},
    {.name = "newfs", .command = kDiskTool},
    {.name = "nice", .runs = kNice},
    {.name = "nmap", .network = kEgress},
    {.name = "node", .runs = kNodeCode},
    {.name = "nohup", .runs = kAfterOptions},
    {.name = "npm", .command = kNpm},
    {.name = "npx", .command = kNpx},
    {.name = "nslookup", .network = kEgress},
    {.name = "od", .files = kRead},
    {.name = "open", .command = kOpen},
    {.name = "openssl", .command = kOpenssl},
    {.name = "osascript", .command = kEval},
    {.name = "pacman", .command = kSystemPackages},
    {.name = "parted", .command = kDiskTool},
    {.name = "patch", .files = kPatch, .options = &kPatchOptions},
    {.name = "perl", .runs = kPerlCode},
    {.name = "php", .command = kPhpServer, .runs = kPhpCode},
    {.name = "ping", .network = kEgress},
    {.name = "ping6", .network = kEgress},
    {.name = "pip", .command = kPip},
    {.name = "pip3", .command = kPip},
    {.name = "pipx", .command = kPipx},
    {.name = "pkexec", .command = kPrivilege, .runs = kPrivileged},
    {.name = "pkill", .command = kSignal},
    {.name = "pnpm", .command = kYarn},
    {.name = "podman", .command = kContainer},
    {.name = "popd", .command = kChangeDirectory, .files = kNamesOnly},
    {.name = "printf", .files = kNamesOnly},
    {.name = "pushd", .command = kChangeDirectory, .files = kNamesOnly},
    {.name = "python", .command = kPythonModules, .runs = kPythonCode},
    {.name = "python3", .command = kPythonModules, .runs = kPythonCode},
    {.name = "rg", .command = kRipgrep},
    {.name = "rm", .files = kDelete},
    {.name = "rmdir", .files = kDelete},
    {.name = "rsync", .network = kEgress},
    {.name = "ruby", .command = kRubyModules, .runs = kRubyCode},
    {.name = "scp", .network = kEgress},
    {.name = "sed", .files = kSed, .options = &kSedOptions},
    {.name = "setsid", .runs = kAfterOptions},
    {.name = "sfdisk", .command = kDiskTool},
    {.name = "sftp", .network = kEgress},
    {.name = "sgdisk", .command = kDiskTool},
    {.name = "sh", .runs = kShellCode},
    {.name = "shred", .files = kShred, .options = &kShredOptions},
    {.name = "socat", .command = kSocat, .network = kEgress},
    {.name = "sort",
     .command = kSort,
     .files = kRead,
     .options = &kSortOptions,
     .writes = &kWritesDashO},
    {.name = "source", .command = kEval, .runs = kSourcedCode},
    {.name = "ssh", .network = kEgress},
    {.name = "stat", .files = kRead},
    {.name = "stdbuf", .runs = kStdbuf, .options = &kStdbufOptions},
    {.name = "strace", .runs = kTrace},
    {.name = "strings", .files = kRead},
    {.name = "su", .command = kPrivilege, .runs = kSu, .options = &kSuOptions},
    {.name = "sudo", .command = kPrivilege, .runs = kPrivileged},
    {.name = "systemctl", .command = kSystemctl},
    {.name = "systemd-run", .command = kEval},
    {.name = "tail", .files = kRead},
    {.name = "tar", .files = kTar, .options = &kTarOptions},
    {.name = "tee", .files = kWrite},
    {.name = "telnet", .network = kEgress},
    {.name = "test", .files = kNamesOnly},
    {.name = "tftp", .network = kEgress},
    {.name = "time", .runs = kAfterOptions},
    {.name = "timeout", .runs = kTimeout},
    {.name = "touch", .files = kWrite},
    {.name = "tr", .files = kRead},
    {.name = "tracepath", .network = kEgress},
    {.name = "traceroute", .network = kEgress},
    {.name = "trap", .command = kTrap},
    {.name = "tree", .files = kRead, .options = &kTreeOptions, .writes = &kWritesDashO},
    {.name = "truncate", .files = kTruncate, .options = &kTruncateOptions},
    {.name = "uniq", .files = kRead, .options = &kUniqOptions, .writes = &kWritesSecondOperand},
    {.name = "unlink", .files = kDelete},
    {.name = "unzip", .files = kUnzip, .options = &kUnzipOptions},
    {.name = "uv", .command = kUv},
    {.name = "uvx", .command = kUvx},
    {.name = "watch", .runs = kWatch, .options = &kWatchOptions},
    {.name = "wc", .files = kRead},
    {.name = "wget", .files = kOutputs, .network = kEgress, .writes = &kWgetWrites},
    {.name = "whois", .network = kEgress},
    {.name = "wipefs", .command = kDiskTool},
    {.name = "xargs", .runs = kXargsCommand, .options = &kXargsOptions},
    {.name = "xh", .network = kEgress},
    {.name = "xxd", .files = kRead},
    {.name = "yarn", .command = kYarn},
    {.name = "yum", .command = kSystemPackages},
    {.name = "zsh", .runs = kShellCode},
};

// A strict "<" between each pair of neighbours checks both rules at once: a repeated name fails it
// just as a misplaced one does.
constexpr bool names_sorted_and_unique() {
  for (size_t i = 1; i < std::size(kPrograms); ++i) {
    if (!(kPrograms[i - 1].name < kPrograms[i].name)) return false;
  }
  return true;
}
// Evaluated at compile time, so an entry added out of order stops the build instead of making
// lookups miss.
static_assert(names_sorted_and_unique(), "kPrograms must stay sorted by name, each name once");

// Every field keeps its default; program_rule returns it by reference for any name the table does
// not know, so callers never receive null.
constexpr ProgramRule kUnknownProgram{};

// Exact lookup of a base name, returning nullptr when it is absent.
const ProgramRule* find_rule(std::string_view base) {
  const ProgramRule* end = std::end(kPrograms);
  // lower_bound yields the first entry not below the wanted name. For "ncx" it lands on "nerdctl",
  // since "ncx" sorts after "ncat", and the equality test then turns that into nullptr.
  const ProgramRule* found = std::lower_bound(
      std::begin(kPrograms), end, base,
      [](const ProgramRule& rule, std::string_view wanted) { return rule.name < wanted; });
  return found != end && found->name == base ? found : nullptr;
}

// The name without what some programs carry after it: a file system type
// (mkfs.ext4, newfs_apfs) or a version (python3.12, pip3.11, gcc-12).
std::string_view family_name(std::string_view base) {
  // Tried first because these suffixes can hold letters, which the digit trimming below would not
  // remove; "mkfs.ext4" gives "mkfs" and "newfs_apfs" gives "newfs".
  for (std::string_view family : {"mkfs.", "newfs_"}) {
    if (base.starts_with(family)) return base.substr(0, family.size() - 1);
  }
  // Finds the last character that is neither a digit nor a dot. For "python3.12" that is the 'n'
  // at index 5, so the result is "python"; "pip3.11" likewise gives "pip".
  size_t end = base.find_last_not_of("0123456789.");
  // npos means the name is only digits and dots; end + 1 == size means nothing trails. In both
  // cases the name is returned whole, so "gcc" stays "gcc".
  if (end == std::string_view::npos || end + 1 == base.size()) return base;
  // Drops a dash that sits before the version: in "gcc-12" end points at the '-' (index 3), moves
  // to 2, and "gcc" is left.
  if (base[end] == '-') --end;
  return base.substr(0, end + 1);
}

}  // namespace

// Resolves a command word to its rule: the exact base name first, then its family, then the
// unknown rule. "/usr/bin/python3.12" gives base "python3.12", which misses, then the family
// "python", which hits.
const ProgramRule& program_rule(std::string_view name) {
  std::string_view base = base_name(name);
  if (const ProgramRule* rule = find_rule(base)) return *rule;
  std::string_view family = family_name(base);
  // The second lookup is made only when family_name removed something; an unchanged name has
  // already missed once.
  if (family.size() < base.size()) {
    if (const ProgramRule* rule = find_rule(family)) return *rule;
  }
  return kUnknownProgram;
}

std::string_view base_name(std::string_view name) {
  // Only the text after the last '/' counts, so "./bin/sh" gives "sh", while "dir/" gives an empty
  // name that matches no entry.
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool runs_code(Runs runs) {
  // A range check that depends on the order in which Runs declares its enumerators: every value
  // from kShellCode through kSourcedCode counts as running code.
  return runs >= Runs::kShellCode && runs <= Runs::kSourcedCode;
}

bool is_shell(const ProgramRule& rule) {
  // kSourcedCode counts as a shell as well, so "." and "source" reading another command's output
  // get PipeToShell from code_runner, just as sh and bash do.
  return rule.runs == Runs::kShellCode || rule.runs == Runs::kSourcedCode;
}

}  // namespace ostrel_core
