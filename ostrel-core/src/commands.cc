// Command rules: interpreters, network clients, privilege tools, signal
// senders, package managers, git and set-user-ID mode changes, chosen by the
// program's rule. All
// comparisons are exact and case-sensitive on whole words unless a rule looks
// at how a word begins or what it contains.
#include "commands.h"
#include "names.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "code_input.h"

namespace ostrel_core {
namespace {

using Words = std::span<const std::string>;

bool has_word(Words words, Names names) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return is_one_of(w, names); });
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_option(std::string_view word) {
  return starts_with(word, "-");
}

// A word that is empty or does not begin with "-": a name, a value, a command.
bool is_operand(std::string_view word) {
  return !is_option(word);
}

// A single-dash cluster of one-letter switches that reaches one of
// `code_switches`, whose value is a program, before any of `value_switches`,
// which take the rest of the word as their value, and before anything other
// than letters and digits: perl -pe, -lane, -0777ne, -e'print 1'; not
// -pi.bak or -Ilib.
bool cluster_gives_code(std::string_view word, std::string_view code_switches,
                        std::string_view value_switches) {
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  for (char c : word.substr(1)) {
    if (code_switches.find(c) != std::string_view::npos) return true;
    if (value_switches.find(c) != std::string_view::npos) return false;
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return false;
}

bool has_cluster_giving_code(Words args, std::string_view code_switches,
                             std::string_view value_switches) {
  return std::any_of(args.begin(), args.end(), [&](std::string_view a) {
    return cluster_gives_code(a, code_switches, value_switches);
  });
}

// A long option, alone or with its value attached after "=".
bool has_long_option(Words args, Names options) {
  return std::any_of(args.begin(), args.end(), [&](std::string_view a) {
    return is_one_of(a.substr(0, a.find('=')), options);
  });
}

// Shells and interpreters whose code comes from the command line itself.
// Shells and python are read as code_input reads them (bash -c, -ec; python3
// -c, -Bc, -c'CODE'; not a "-c" after the script or as an option's value).
// perl, ruby and php read one-letter switches in clusters; the switches
// listed after the code switches take the rest of the word (a folder, a
// module or library, a backup suffix, a split pattern, an encoding, a
// setting). node knows -pe as -p -e.
bool runs_inline_code(Runs runs, Words args) {
  switch (runs) {
    case Runs::kShellCode:
      return shell_code_input(args).inline_code;
    case Runs::kPythonCode:
      return python_code_input(args).inline_code;
    case Runs::kPerlCode:
      return has_cluster_giving_code(args, "eE", "DFIMimx");
    case Runs::kRubyCode:
      return has_cluster_giving_code(args, "e", "CEFIXirx");
    case Runs::kNodeCode:
      return has_word(args, {"-e", "-p", "-pe"}) || has_long_option(args, {"--eval", "--print"});
    case Runs::kPhpCode:
      return has_cluster_giving_code(args, "rRBE", "FScdftz") ||
             has_long_option(args, {"--run", "--process-begin", "--process-code", "--process-end"});
    default:
      return false;
  }
}

// netcat listens with --listen or a single-dash option cluster holding "l".
bool netcat_listens(Words args) {
  return std::any_of(args.begin(), args.end(), [](std::string_view a) {
    if (a == "--listen") return true;
    return starts_with(a, "-") && !starts_with(a, "--") && a.find('l', 1) != std::string_view::npos;
  });
}

// The module python runs, read as code_input reads it (-m pip, -Im pip,
// -mhttp.server): the web server listens, pip installs what the words after
// it name.
void classify_python_module(Words args, CapabilitySet& capabilities) {
  CodeInput input = python_code_input(args);
  if (input.module == "http.server") capabilities.insert(Capability::NetIngress);
  if (input.module == "pip") {
    classify_package_install(CommandRule::kPip, args.subspan(input.module_args), capabilities);
  }
}

bool pip_installs(Words args) {
  if (!has_word(args, {"install"})) return false;
  if (args.size() == 1) return true;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (is_one_of(args[i], {"-e", "--editable"}) && args[i + 1] == ".") return false;
    if (is_one_of(args[i], {"-t", "--target"})) return false;
  }
  return true;
}

bool node_manager_installs(Words args) {
  if (args.empty() || !is_one_of(args[0], {"i", "add", "install"})) return false;
  if (has_word(args, {"-g", "--global"})) return true;
  return std::any_of(args.begin() + 1, args.end(),
                     [](std::string_view a) { return is_operand(a); });
}

void classify_git_subcommand(std::string_view subcommand, Words rest, CapabilitySet& capabilities) {
  bool dynamic = std::any_of(rest.begin(), rest.end(),
                             [](std::string_view w) { return git_arg_is_dynamic(w); });
  auto add_if = [&](bool condition, Capability c) {
    if (condition) capabilities.insert(c);
  };
  if (subcommand == "push") {
    add_if(dynamic, Capability::ExecDynamic);
    add_if(has_word(rest, {"-f", "--force", "--force-with-lease"}), Capability::HistoryRewrite);
    capabilities.insert(Capability::NetEgress);
  } else if (is_one_of(subcommand, {"pull", "fetch", "clone"})) {
    capabilities.insert(Capability::NetEgress);
  } else if (subcommand == "reset") {
    add_if(dynamic, Capability::ExecDynamic);
    add_if(has_word(rest, {"--hard"}), Capability::HistoryRewrite);
  } else if (subcommand == "clean") {
    add_if(dynamic, Capability::ExecDynamic);
    add_if(has_word(rest, {"-f", "-fd", "-fdx", "--force"}), Capability::DeleteInsideRepo);
  } else if (is_one_of(subcommand, {"rebase", "filter-branch", "filter-repo"})) {
    add_if(dynamic, Capability::ExecDynamic);
    capabilities.insert(Capability::HistoryRewrite);
  } else if (subcommand == "commit") {
    add_if(dynamic, Capability::ExecDynamic);
    add_if(has_word(rest, {"--amend"}), Capability::HistoryRewrite);
  } else if (subcommand == "remote") {
    classify_git_remote(rest, capabilities);
  } else if (subcommand == "config") {
    classify_git_config(rest, capabilities);
  }
}

// Finds the subcommand past git's global options; options that take a value
// consume the next word as well.
void classify_git(Words args, CapabilitySet& capabilities) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (is_operand(args[i])) {
      classify_git_subcommand(args[i], args.subspan(i + 1), capabilities);
      return;
    }
    if (is_one_of(args[i], {"-C", "-c", "--git-dir", "--work-tree", "--namespace", "--super-prefix",
                            "--exec-path", "--config-env"})) {
      ++i;
    }
  }
}

bool is_numeric_mode(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// A numeric mode sets the set-user-ID bit through its fourth digit from the
// end (4 to 7; 2 alone is set-group-ID).
bool numeric_mode_sets_uid(std::string_view mode) {
  size_t first = mode.find_first_not_of('0');
  mode = first == std::string_view::npos ? std::string_view() : mode.substr(first);
  if (mode.size() <= 3) return false;
  char special = mode[mode.size() - 4];
  return special >= '4' && special <= '7';
}

// In a symbolic clause such as u+s or a=rws, "s" after the operator sets
// set-user-ID when the clause applies to the user (who empty, "u" or "a").
bool clause_sets_uid(std::string_view clause, char op) {
  size_t pos = clause.find(op);
  if (pos == std::string_view::npos) return false;
  std::string_view who = clause.substr(0, pos);
  std::string_view what = clause.substr(pos + 1);
  bool for_user = who.empty() || who.find_first_of("ua") != std::string_view::npos;
  return for_user && what.find('s') != std::string_view::npos;
}

bool symbolic_mode_sets_uid(std::string_view mode) {
  size_t start = 0;
  while (start <= mode.size()) {
    size_t comma = mode.find(',', start);
    if (comma == std::string_view::npos) comma = mode.size();
    std::string_view clause = mode.substr(start, comma - start);
    if (clause_sets_uid(clause, '+') || clause_sets_uid(clause, '=')) return true;
    start = comma + 1;
  }
  return false;
}

// Every argument is examined, file names included.
void classify_chmod(Words args, CapabilitySet& capabilities) {
  for (std::string_view arg : args) {
    bool sets = is_numeric_mode(arg) ? numeric_mode_sets_uid(arg) : symbolic_mode_sets_uid(arg);
    if (sets) {
      capabilities.insert(Capability::PrivilegeEscalation);
      return;
    }
  }
}

void classify_by_rule(const ProgramRule& rule, Words args, CapabilitySet& capabilities) {
  switch (rule.command) {
    case CommandRule::kPrivilege:
      capabilities.insert(Capability::PrivilegeEscalation);
      break;
    case CommandRule::kEval:
      capabilities.insert(Capability::ExecDynamic);
      break;
    case CommandRule::kSignal:
      capabilities.insert(Capability::ProcessSignal);
      break;
    case CommandRule::kNetcat:
      if (netcat_listens(args)) capabilities.insert(Capability::NetIngress);
      break;
    case CommandRule::kPythonModules:
      classify_python_module(args, capabilities);
      break;
    case CommandRule::kGit:
      if (!args.empty()) classify_git(args, capabilities);
      break;
    case CommandRule::kChmod:
      if (!args.empty()) classify_chmod(args, capabilities);
      break;
    case CommandRule::kPip:
    case CommandRule::kNodePackages:
    case CommandRule::kInstallCommand:
    case CommandRule::kSystemPackages:
      classify_package_install(rule.command, args, capabilities);
      break;
    case CommandRule::kNone:
      break;
  }
}

}  // namespace

bool is_priv_esc_command(std::string_view name) {
  return program_rule(name).command == CommandRule::kPrivilege;
}

bool git_arg_is_dynamic(std::string_view word) {
  for (std::string_view marker : {"$", "`", "<(", ">("}) {
    if (word.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

CapabilitySet classify_command(const ProgramRule& rule, std::span<const std::string> args) {
  CapabilitySet capabilities;
  classify_by_rule(rule, args, capabilities);
  if (runs_inline_code(rule.runs, args)) capabilities.insert(Capability::ExecDynamic);
  if (rule.network == Network::kEgress) capabilities.insert(Capability::NetEgress);
  return capabilities;
}

CapabilitySet classify_command(std::string_view name, std::span<const std::string> args) {
  return classify_command(program_rule(name), args);
}

void classify_package_install(CommandRule rule, std::span<const std::string> args,
                              CapabilitySet& capabilities) {
  bool installs = false;
  switch (rule) {
    case CommandRule::kPip:
      installs = pip_installs(args);
      break;
    case CommandRule::kNodePackages:
      installs = node_manager_installs(args);
      break;
    case CommandRule::kInstallCommand:
      installs = !args.empty() && args[0] == "install";
      break;
    case CommandRule::kSystemPackages:
      installs = has_word(args, {"install", "-S"});
      break;
    default:
      break;
  }
  if (installs) capabilities.insert(Capability::PackageInstall);
}

void classify_git_remote(std::span<const std::string> words, CapabilitySet& capabilities) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (is_operand(word)) {
      Words after = words.subspan(i + 1);
      if (std::any_of(after.begin(), after.end(),
                      [](std::string_view w) { return git_arg_is_dynamic(w); })) {
        capabilities.insert(Capability::ExecDynamic);
      }
      if (is_one_of(word,
                    {"add", "rm", "remove", "rename", "set-url", "set-head", "set-branches"})) {
        capabilities.insert(Capability::GitRemoteModify);
      }
      if (word == "add" && has_word(after, {"--fetch", "-f"})) {
        capabilities.insert(Capability::NetEgress);
      }
      return;
    }
    if (word == "-t" || word == "-m") ++i;
  }
}

void classify_git_config(std::span<const std::string> words, CapabilitySet& capabilities) {
  bool changing = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word.empty()) return;
    if (is_operand(word)) {
      if (word.size() < 7 || !starts_with(word, "remote.")) return;
      Words after = words.subspan(i + 1);
      if (std::any_of(after.begin(), after.end(),
                      [](std::string_view w) { return git_arg_is_dynamic(w); })) {
        capabilities.insert(Capability::ExecDynamic);
      }
      bool plain_read = after.empty() && !changing;
      if (!plain_read) capabilities.insert(Capability::GitRemoteModify);
      return;
    }
    if (is_one_of(word, {"-f", "--file", "--blob", "--type", "--default"})) {
      ++i;
    } else if (is_one_of(word, {"--add", "--edit", "--unset", "--unset-all", "--replace-all",
                                "--remove-section", "--rename-section"})) {
      changing = true;
    }
  }
}

}  // namespace ostrel_core
