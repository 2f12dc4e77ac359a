// Wrapper unwrapping: each wrapper has its own rule for which of its
// arguments is the command it runs. Options are matched as whole words; an
// option written with its value attached ("--signal=KILL") is skipped like any
// other option and does not take the next word. The wrappers that read their
// options as getopt does (exec, stdbuf, flock, watch, chroot, and su looking
// for -c) are read with option_words, clusters and abbreviations included.
#include "wrappers.h"
#include "names.h"

#include <algorithm>
#include <initializer_list>

#include "commands.h"
#include "option_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const std::string>;
using Found = std::optional<size_t>;  // index of the wrapped command among the words

bool is_option(std::string_view word) {
  return !word.empty() && word[0] == '-';
}

// An environment assignment such as NAME=1 (not one that begins with "=").
bool is_assignment(std::string_view word) {
  size_t eq = word.find('=');
  return eq != std::string_view::npos && eq > 0;
}

// The common shape: options are skipped, those in `value_options` together
// with the word after them; the first other word (even an empty one) is the
// command.
Found after_options(Words args, Names value_options) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!is_option(args[i])) return i;
    if (is_one_of(args[i], value_options)) ++i;
  }
  return std::nullopt;
}

// The words as views, for read_options.
std::vector<std::string_view> views(Words args) {
  return {args.begin(), args.end()};
}

// The first operand, where a wrapper that stops at it finds its command.
Found first_operand(Words args, const OptionSyntax& syntax) {
  ReadWords read = read_options(views(args), syntax);
  if (read.operands.empty()) return std::nullopt;
  return read.operands.front();
}

// The word after the first operand (a lock file, a new root directory).
Found after_first_operand(Words args, const OptionSyntax& syntax) {
  Found operand = first_operand(args, syntax);
  if (!operand || *operand + 1 >= args.size()) return std::nullopt;
  return *operand + 1;
}

Found after_double_dash(Words args, size_t i) {
  return i + 1 < args.size() ? Found(i + 1) : std::nullopt;
}

// su, sudo, doas, pkexec. sudo also takes values after some options and
// environment assignments before the command.
Found privileged_command(std::string_view base, Words args) {
  bool sudo = base == "sudo";
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") return after_double_dash(args, i);
    if (is_option(arg)) {
      if (sudo && is_one_of(arg, {"-u", "-g", "-C", "-D", "-R", "-T"})) ++i;
      continue;
    }
    if (sudo && is_assignment(arg)) continue;
    return i;
  }
  return std::nullopt;
}

Found env_command(Words args) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") return after_double_dash(args, i);
    if (arg == "-u" || arg == "--unset") {
      ++i;
      continue;
    }
    if (is_option(arg) || is_assignment(arg)) continue;
    return i;
  }
  return std::nullopt;
}

// timeout takes a duration before the command.
Found timeout_command(Words args) {
  Found duration = after_options(args, {"-s", "-k", "--signal"});
  if (!duration || *duration + 1 >= args.size()) return std::nullopt;
  return *duration + 1;
}

// Where a wrapper's command is; or that it runs a shell command text.
struct Wrapped {
  Found command;
  bool runs_text = false;
};

Wrapped runs_text() {
  return {std::nullopt, true};
}

// su -c TEXT, -lcTEXT, --command TEXT, --session-command=TEXT, anywhere among
// its words.
bool su_runs_text(Words args) {
  static constexpr std::string_view kValues[] = {
      "command", "session-command", "group", "supp-group", "shell", "whitelist-environment"};
  static constexpr std::string_view kFlags[] = {"fast", "login", "preserve-environment",
                                                "pty",  "help",  "version"};
  ReadWords read = read_options(views(args), {"cgGsw", "", kValues, kFlags});
  return has_option(read, 'c', "command") || has_option(read, 0, "session-command");
}

Wrapped exec_command(Words args) {
  return {first_operand(args, {"a", "", {}, {}, false})};
}

Wrapped stdbuf_command(Words args) {
  static constexpr std::string_view kValues[] = {"input", "output", "error"};
  static constexpr std::string_view kFlags[] = {"help", "version"};
  return {first_operand(args, {"ioe", "", kValues, kFlags, false})};
}

// flock [options] FILE COMMAND [ARG...], or FILE -c TEXT.
Wrapped flock_command(Words args) {
  static constexpr std::string_view kValues[] = {"timeout", "conflict-exit-code"};
  static constexpr std::string_view kFlags[] = {"shared",   "exclusive", "unlock",
                                                "nonblock", "close",     "no-fork",
                                                "verbose",  "help",      "version"};
  Found command = after_first_operand(args, {"wE", "", kValues, kFlags, false});
  if (command && is_one_of(args[*command], {"-c", "--command"})) return runs_text();
  return {command};
}

// watch runs its words joined into one text by the shell (or, with -x, as a
// command; either way what runs is judged as a text that cannot be seen).
Wrapped watch_command(Words args) {
  static constexpr std::string_view kValues[] = {"interval", "equexit"};
  static constexpr std::string_view kFlags[] = {"beep",    "color",   "differences", "errexit",
                                                "chgexit", "precise", "no-title",    "no-wrap",
                                                "exec",    "help",    "version"};
  if (first_operand(args, {"nq", "d", kValues, kFlags, false})) return runs_text();
  return {};
}

// chroot [options] NEWROOT [COMMAND [ARG...]]
Wrapped chroot_command(Words args) {
  static constexpr std::string_view kValues[] = {"groups", "userspec"};
  static constexpr std::string_view kFlags[] = {"skip-chdir", "help", "version"};
  return {after_first_operand(args, {"", "", kValues, kFlags, false})};
}

// Whether `base` is a wrapper; if so, where its command is.
std::optional<Wrapped> find_wrapped(std::string_view base, Words args) {
  if (base == "su" && su_runs_text(args)) return runs_text();
  if (is_priv_esc_command(base)) return Wrapped{privileged_command(base, args)};
  if (base == "env") return Wrapped{env_command(args)};
  if (base == "nice") return Wrapped{after_options(args, {"-n", "--adjustment"})};
  if (is_one_of(base, {"time", "nohup", "command", "builtin", "setsid", "busybox"})) {
    return Wrapped{after_options(args, {})};
  }
  if (base == "timeout") return Wrapped{timeout_command(args)};
  if (base == "ionice") {
    return Wrapped{after_options(args, {"-c", "-n", "-p", "--class", "--classdata"})};
  }
  if (is_one_of(base, {"strace", "ltrace"})) {
    return Wrapped{after_options(args, {"-e", "-o", "-p", "-s", "-a", "-f", "-ff"})};
  }
  if (base == "exec") return exec_command(args);
  if (base == "stdbuf") return stdbuf_command(args);
  if (base == "flock") return flock_command(args);
  if (base == "watch") return watch_command(args);
  if (base == "chroot") return chroot_command(args);
  return std::nullopt;
}

}  // namespace

UnwrappedCommand unwrap_command(std::string_view name, std::span<const std::string> args) {
  UnwrappedCommand result;
  // Each pass consumes at least the wrapper's own word, so the loop ends.
  while (true) {
    std::optional<Wrapped> wrapped = find_wrapped(base_name(name), args);
    if (!wrapped) {
      result.command = name;
      result.args = args;
      return result;
    }
    result.wrappers.push_back(name);
    result.runs_text = wrapped->runs_text;
    if (!wrapped->command) return result;
    name = args[*wrapped->command];
    args = args.subspan(*wrapped->command + 1);
  }
}

bool raises_privilege(std::string_view wrapper) {
  return is_priv_esc_command(wrapper) || base_name(wrapper) == "chroot";
}

}  // namespace ostrel_core
