// The commands find and xargs run. find runs its -exec command once for
// each file found, with "{}" replaced by the file's name; everything found
// is a starting point or lies below one, so the command is judged once for
// each starting point, standing for "{}" (which also keeps "{}.bak" of the
// starting point itself). -execdir runs it in the folder of the file found:
// the one holding the starting point, or the starting point and the folders
// below it, judged from the first two.
#include "inner_commands.h"

#include <algorithm>

#include "find_args.h"
#include "option_words.h"
#include "paths.h"
#include "shell_words.h"

namespace ostrel_core {
namespace {

using Words = std::span<const std::string>;

// A pattern that no path can be read from: a backtick substitution.
constexpr std::string_view kUnknownPath = "`";

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  return out.append(text.substr(start));
}

// The pattern with every "{}" in it, its braces quoted or not, replaced.
std::string replace_found_file(std::string_view pattern, std::string_view replacement) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    size_t open = pattern[i] == '\\' ? i + 1 : i;
    size_t close = open + 1;
    if (close < pattern.size() && pattern[close] == '\\') ++close;
    if (close < pattern.size() && pattern[open] == '{' && pattern[close] == '}') {
      out.append(replacement);
      i = close + 1;
      continue;
    }
    size_t length = pattern[i] == '\\' && i + 1 < pattern.size() ? 2 : 1;
    out.append(pattern.substr(i, length));
    i += length;
  }
  return out;
}

// One starting point of find: what "{}" becomes in values and in patterns
// (as written for -exec, as an absolute path for -execdir, which runs
// elsewhere), and the folders -execdir runs commands in.
struct StartPoint {
  std::string value;
  std::string pattern;
  std::string absolute;
  std::vector<std::string> folders;  // empty when they cannot be known
};

// The starting point's pattern with a leading "~" already expanded, as find
// receives it: "{}" in the middle of a word is no place for tilde expansion.
std::string received_pattern(std::string_view pattern, const Context& context) {
  if (pattern != "~" && !pattern.starts_with("~/")) return std::string(pattern);
  return quote_pattern(context.home) + std::string(pattern.substr(1));
}

StartPoint start_point(std::string_view value, std::string_view pattern, const Context& context) {
  StartPoint start{
      std::string(value), received_pattern(pattern, context), std::string(kUnknownPath), {}};
  auto path = normalize_path(pattern, context);
  if (!path) return start;
  start.absolute = quote_pattern(*path);
  std::string_view written = value;
  while (written.size() > 1 && written.ends_with("/")) written.remove_suffix(1);
  // find runs -execdir for the starting point itself in the folder that holds
  // it, except for "." (and ".../."), which it runs in.
  if (written != "." && !written.ends_with("/.")) start.folders.push_back(parent_folder(*path));
  if (start.folders.empty() || start.folders.front() != *path) start.folders.push_back(*path);
  return start;
}

std::vector<StartPoint> start_points(const FindLine& line, Words args, Words patterns,
                                     const Context& context) {
  std::vector<StartPoint> starts;
  for (size_t i : line.start_points) starts.push_back(start_point(args[i], patterns[i], context));
  if (line.start_points.empty()) starts.push_back(start_point(".", ".", context));
  if (line.start_points_from_file) {
    std::string unknown(kUnknownPath);
    starts.push_back({"", unknown, unknown, {}});
  }
  return starts;
}

// Collects commands while they stay within the word limit; once one does
// not fit, nothing more is collected.
class Collector {
 public:
  explicit Collector(size_t word_limit) : words_left_(word_limit) {}

  // Whether a command of this many words fits; checked before it is built.
  bool fits(size_t words) {
    if (words > words_left_) result_.unjudged = true;
    return !result_.unjudged;
  }

  void add(InnerCommand command) {
    words_left_ -= command.words.size();
    result_.commands.push_back(std::move(command));
  }

  bool full() const { return result_.unjudged; }

  InnerCommands take() { return std::move(result_); }

 private:
  size_t words_left_;
  InnerCommands result_;
};

// The words of one -exec command with "{}" standing for `start` (none: as
// written).
InnerCommand exec_command(const FindExec& exec, Words args, Words patterns,
                          const StartPoint* start) {
  InnerCommand command;
  for (size_t i = exec.begin; i < exec.end; ++i) {
    bool found = args[i].find(kFoundFile) != std::string::npos;
    command.from_input.push_back(found);
    if (!start || !found) {
      command.words.push_back(args[i]);
      command.patterns.push_back(patterns[i]);
      continue;
    }
    command.words.push_back(replace_all(args[i], kFoundFile, start->value));
    const std::string& found_file = exec.in_found_folder ? start->absolute : start->pattern;
    command.patterns.push_back(replace_found_file(patterns[i], found_file));
  }
  return command;
}

bool mentions_found_file(const FindExec& exec, Words args) {
  return std::any_of(args.begin() + exec.begin, args.begin() + exec.end,
                     [](const std::string& w) { return w.find(kFoundFile) != std::string::npos; });
}

// The commands one -exec runs: once as written, or once for each starting
// point (and folder, for -execdir).
void add_exec_commands(const FindExec& exec, Words args, Words patterns,
                       std::span<const StartPoint> starts, Collector& collector) {
  size_t size = exec.end - exec.begin;
  if (!exec.in_found_folder && !mentions_found_file(exec, args)) {
    if (collector.fits(size)) collector.add(exec_command(exec, args, patterns, nullptr));
    return;
  }
  for (const StartPoint& start : starts) {
    size_t runs = exec.in_found_folder ? std::max<size_t>(start.folders.size(), 1) : 1;
    if (!collector.fits(size * runs)) return;
    InnerCommand command = exec_command(exec, args, patterns, &start);
    if (!exec.in_found_folder) {
      collector.add(std::move(command));
      continue;
    }
    command.cwd_unknown = start.folders.empty();
    if (command.cwd_unknown) collector.add(command);
    for (const std::string& folder : start.folders) {
      command.cwd = folder;
      collector.add(command);
    }
  }
}

InnerCommands find_commands(Words args, Words patterns, const Context& context, size_t word_limit) {
  std::vector<std::string_view> views(args.begin(), args.end());
  FindLine line = read_find_line(views);
  Collector collector(word_limit);
  if (line.execs.empty()) return collector.take();
  std::vector<StartPoint> starts = start_points(line, args, patterns, context);
  for (const FindExec& exec : line.execs) {
    if (collector.full()) break;
    if (exec.begin < exec.end) add_exec_commands(exec, args, patterns, starts, collector);
  }
  return collector.take();
}

// The words from the command on; those that hold the replacement text stand
// for words read from standard input.
InnerCommands xargs_command(Words args, Words patterns, const OptionSyntax& syntax,
                            size_t word_limit) {
  XargsLine line = read_xargs_line(args, syntax);
  Collector collector(word_limit);
  if (!line.command) return collector.take();
  if (!collector.fits(args.size() - *line.command)) return collector.take();
  InnerCommand command;
  command.words.assign(args.begin() + *line.command, args.end());
  command.patterns.assign(patterns.begin() + *line.command, patterns.end());
  for (const std::string& word : command.words) {
    command.from_input.push_back(line.replace && word.find(*line.replace) != std::string::npos);
  }
  command.operands_from_stdin = true;
  collector.add(std::move(command));
  return collector.take();
}

}  // namespace

bool runs_inner_commands(const ProgramRule& rule) {
  return rule.runs == Runs::kFindCommands || rule.runs == Runs::kXargsCommand;
}

InnerCommands inner_commands(const ProgramRule& rule, std::span<const std::string> args,
                             std::span<const std::string> patterns, const Context& context,
                             size_t word_limit) {
  if (patterns.size() != args.size()) return {};
  if (rule.runs == Runs::kFindCommands) return find_commands(args, patterns, context, word_limit);
  if (rule.runs == Runs::kXargsCommand && rule.options) {
    return xargs_command(args, patterns, *rule.options, word_limit);
  }
  return {};
}

XargsLine read_xargs_line(std::span<const std::string> args, const OptionSyntax& syntax) {
  std::vector<std::string_view> views(args.begin(), args.end());
  ReadWords read = read_options(views, syntax);
  XargsLine line;
  if (!read.operands.empty()) line.command = read.operands.front();
  for (const Option& option : read.options) {
    if (option.is('I')) line.replace = option.value;
    if (option.is('i') || option.is("replace")) line.replace = option.value.value_or("{}");
  }
  return line;
}

}  // namespace ostrel_core
