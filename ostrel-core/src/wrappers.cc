// Wrapper unwrapping: each wrapper's program rule says how it finds the
// command it runs among its arguments. Options are matched as whole words; an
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
#include "shell_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const std::string>;
using Found = std::optional<size_t>;  // index of the wrapped command among the words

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
Found privileged_command(bool sudo, Words args) {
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

// What env does besides running its command: the folder it changes to
// (-C), the assignments it makes, the text -S splits into its words, a
// search path of its own (-P).
struct EnvLine {
  Found command;
  std::vector<std::string_view> assignments;
  std::vector<std::string_view> folders;
  std::vector<std::string_view> split_texts;
  size_t first_operand = 0;
  bool own_search_path = false;
};

// env's options as getopt reads them, up to the first operand; then
// assignments, then the command.
EnvLine read_env_line(Words args, const OptionSyntax& syntax) {
  EnvLine line;
  ReadWords read = read_options(views(args), syntax);
  for (const Option& option : read.options) {
    if (!option.value) continue;
    if (option.is('C') || option.is("chdir")) line.folders.push_back(*option.value);
    if (option.is('S') || option.is("split-string")) line.split_texts.push_back(*option.value);
    if (option.is('P')) line.own_search_path = true;
  }
  line.first_operand = read.operands.empty() ? args.size() : read.operands.front();
  for (size_t i : read.operands) {
    if (!is_assignment(args[i])) {
      line.command = i;
      break;
    }
    line.assignments.push_back(args[i]);
  }
  return line;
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
  EnvLine env{};  // for env
};

Wrapped runs_text() {
  return {std::nullopt, true};
}

// su -c TEXT, -lcTEXT, --command TEXT, --session-command=TEXT, anywhere among
// its words.
bool su_runs_text(Words args, const OptionSyntax& syntax) {
  ReadWords read = read_options(views(args), syntax);
  return has_option(read, 'c', "command") || has_option(read, 0, "session-command");
}

// flock [options] FILE COMMAND [ARG...], or FILE -c TEXT.
Wrapped flock_command(Words args, const OptionSyntax& syntax) {
  Found command = after_first_operand(args, syntax);
  if (command && is_one_of(args[*command], {"-c", "--command"})) return runs_text();
  return {command};
}

// watch runs its words joined into one text by the shell (or, with -x, as a
// command; either way what runs is judged as a text that cannot be seen).
Wrapped watch_command(Words args, const OptionSyntax& syntax) {
  if (first_operand(args, syntax)) return runs_text();
  return {};
}

// Where the command that the wrapper with this rule runs is; nothing when
// the program is no wrapper.
std::optional<Wrapped> find_wrapped(const ProgramRule& rule, Words args) {
  static constexpr OptionSyntax kNoOptions{};
  const OptionSyntax& syntax = rule.options ? *rule.options : kNoOptions;
  switch (rule.runs) {
    case Runs::kSu:
      if (su_runs_text(args, syntax)) return runs_text();
      return Wrapped{privileged_command(false, args)};
    case Runs::kPrivileged: {
      bool sudo = rule.name == "sudo";
      Wrapped wrapped{privileged_command(sudo, args)};
      if (sudo && wrapped.command) {  // sudo's assignments before the command
        for (size_t i = 0; i < *wrapped.command; ++i) {
          if (!is_option(args[i]) && is_assignment(args[i])) {
            wrapped.env.assignments.push_back(args[i]);
          }
        }
      }
      return wrapped;
    }
    case Runs::kEnv: {
      EnvLine line = read_env_line(args, syntax);
      Found command = line.split_texts.empty() ? line.command : std::nullopt;
      return Wrapped{command, false, std::move(line)};
    }
    case Runs::kNice:
      return Wrapped{after_options(args, {"-n", "--adjustment"})};
    case Runs::kAfterOptions:
      return Wrapped{after_options(args, {})};
    case Runs::kTimeout:
      return Wrapped{timeout_command(args)};
    case Runs::kIonice:
      return Wrapped{after_options(args, {"-c", "-n", "-p", "--class", "--classdata"})};
    case Runs::kTrace:
      return Wrapped{after_options(args, {"-e", "-o", "-p", "-s", "-a", "-f", "-ff"})};
    case Runs::kExec:
    case Runs::kStdbuf:
      return Wrapped{first_operand(args, syntax)};
    case Runs::kFlock:
      return flock_command(args, syntax);
    case Runs::kWatch:
      return watch_command(args, syntax);
    case Runs::kChroot:
      return Wrapped{after_first_operand(args, syntax)};
    default:
      return std::nullopt;
  }
}

// env -S TEXT: the words the text splits into, then the words after it, make
// a new env command line, as a shell command text; nothing when env would
// refuse the text.
std::optional<std::string> split_line(const EnvLine& env, Words args) {
  std::string line = "env";
  for (std::string_view text : env.split_texts) {
    auto words = split_env_text(text);
    if (!words) return std::nullopt;
    for (const std::string& word : *words) line.append(1, ' ').append(word);
  }
  for (size_t i = env.first_operand; i < args.size(); ++i) {
    line.append(1, ' ').append(shell_quoted(args[i]));
  }
  return line;
}

}  // namespace

std::optional<std::vector<std::string>> split_env_text(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  auto finish = [&] {
    if (in_word) words.push_back(std::string(1, '"').append(word).append(1, '"'));
    word.clear();
    in_word = false;
  };
  // Inside double quotes of the shell text: escape what the shell would read.
  auto literal = [&](char c) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') word += '\\';
    word += c;
    in_word = true;
  };
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '\'')) {
        literal(text[++i]);
      } else {
        literal(c);
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      if (quote == c) {
        quote = 0;
      } else if (quote == 0) {
        quote = c;
      } else {
        literal(c);
      }
      in_word = true;
      continue;
    }
    if (quote == 0 && (c == ' ' || c == '\t' || c == '\n')) {
      finish();
      continue;
    }
    if (quote == 0 && c == '#' && !in_word) break;  // a comment to the end
    if (c == '$') {
      // ${NAME} is the variable's value; any other "$" is refused.
      size_t close = text.find('}', i);
      if (i + 1 >= text.size() || text[i + 1] != '{' || close == std::string_view::npos) {
        return std::nullopt;
      }
      word += std::string(text.substr(i, close - i + 1));
      in_word = true;
      i = close;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= text.size()) return std::nullopt;
      char escaped = text[++i];
      switch (escaped) {
        case 'c':
          finish();
          return quote ? std::nullopt : std::optional(std::move(words));
        case '_':
          if (quote) {
            literal(' ');
          } else {
            finish();
          }
          break;
        case 't':
          literal('\t');
          break;
        case 'n':
          literal('\n');
          break;
        case 'r':
          literal('\r');
          break;
        case 'f':
          literal('\f');
          break;
        case 'v':
          literal('\v');
          break;
        case '\\':
        case '\'':
        case '"':
        case '$':
        case '#':
          literal(escaped);
          break;
        default:
          return std::nullopt;
      }
      continue;
    }
    literal(c);
  }
  if (quote) return std::nullopt;
  finish();
  return words;
}

UnwrappedCommand unwrap_command(std::string_view name, std::span<const std::string> args) {
  UnwrappedCommand result;
  // Each pass consumes at least the wrapper's own word, so the loop ends.
  while (true) {
    const ProgramRule& rule = program_rule(name);
    std::optional<Wrapped> wrapped = find_wrapped(rule, args);
    if (!wrapped) {
      result.command = name;
      result.rule = &rule;
      result.args = args;
      return result;
    }
    result.wrappers.push_back(name);
    result.runs_text = wrapped->runs_text;
    const EnvLine& env = wrapped->env;
    result.assignments.insert(result.assignments.end(), env.assignments.begin(),
                              env.assignments.end());
    result.folders.insert(result.folders.end(), env.folders.begin(), env.folders.end());
    if (env.own_search_path) result.runs_text = true;  // a program found where nobody knows
    if (!env.split_texts.empty()) {
      result.splits_text = true;
      result.split_line = split_line(env, args);
      return result;
    }
    if (!wrapped->command) return result;
    name = args[*wrapped->command];
    args = args.subspan(*wrapped->command + 1);
  }
}

bool raises_privilege(std::string_view wrapper) {
  const ProgramRule& rule = program_rule(wrapper);
  return rule.command == CommandRule::kPrivilege || rule.runs == Runs::kChroot;
}

}  // namespace ostrel_core
