// Wrapper unwrapping: each wrapper has its own rule for which of its
// arguments is the command it runs. Options are matched as whole words; an
// option written with its value attached ("--signal=KILL") is skipped like any
// other option and does not take the next word.
#include "wrappers.h"

#include <algorithm>
#include <initializer_list>

#include "commands.h"

namespace ostrel_core {
namespace {

using Words = std::span<const std::string>;
using Names = std::initializer_list<std::string_view>;
using Found = std::optional<size_t>;  // index of the wrapped command among the words

bool is_one_of(std::string_view word, Names names) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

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

// Whether `base` is a wrapper; if so, where its command is.
bool find_wrapped(std::string_view base, Words args, Found* found) {
  if (is_priv_esc_command(base)) {
    *found = privileged_command(base, args);
  } else if (base == "env") {
    *found = env_command(args);
  } else if (base == "nice") {
    *found = after_options(args, {"-n", "--adjustment"});
  } else if (is_one_of(base, {"time", "nohup", "command", "builtin", "setsid"})) {
    *found = after_options(args, {});
  } else if (base == "timeout") {
    *found = timeout_command(args);
  } else if (base == "ionice") {
    *found = after_options(args, {"-c", "-n", "-p", "--class", "--classdata"});
  } else if (is_one_of(base, {"strace", "ltrace"})) {
    *found = after_options(args, {"-e", "-o", "-p", "-s", "-a", "-f", "-ff"});
  } else {
    return false;
  }
  return true;
}

}  // namespace

UnwrappedCommand unwrap_command(std::string_view name, std::span<const std::string> args) {
  UnwrappedCommand result;
  // Each pass consumes at least the wrapper's own word, so the loop ends.
  while (true) {
    Found found;
    if (!find_wrapped(base_name(name), args, &found)) {
      result.command = name;
      result.args = args;
      return result;
    }
    result.wrappers.push_back(name);
    if (!found) return result;
    name = args[*found];
    args = args.subspan(*found + 1);
  }
}

}  // namespace ostrel_core
