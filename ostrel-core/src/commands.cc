// Command rules: interpreters, network clients and servers, privilege
// tools, signal senders, containers, disk tools and set-user-ID mode changes,
// chosen by the program's rule; git, package managers and programs that run
// commands later have rule files of their own. All comparisons are exact and
// case-sensitive on whole words unless a rule looks at how a word begins or
// what it contains.
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "code_input.h"
#include "rule_words.h"

namespace ostrel_core {
namespace {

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
    return a.starts_with("-") && !a.starts_with("--") && a.find('l', 1) != std::string_view::npos;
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

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// socat's addresses (any letter case): a LISTEN or RECV address takes
// connections in, EXEC and SYSTEM run a program.
void classify_socat(Words args, CapabilitySet& capabilities) {
  for (std::string_view arg : args) {
    std::string address = upper(arg);
    if (address.find("-LISTEN") != std::string::npos ||
        address.find("-RECV") != std::string::npos) {
      capabilities.insert(Capability::NetIngress);
    }
    for (std::string_view runs : {"EXEC:", "SYSTEM:", "EXEC,", "SYSTEM,"}) {
      if (address.find(runs) != std::string::npos || address == runs.substr(0, runs.size() - 1)) {
        capabilities.insert(Capability::ExecDynamic);
      }
    }
  }
}

void classify_openssl(Words args, CapabilitySet& capabilities) {
  auto sub = first_operand(args);
  if (!sub) return;
  if (is_one_of(args[*sub], {"s_client", "s_time"})) capabilities.insert(Capability::NetEgress);
  if (args[*sub] == "s_server") capabilities.insert(Capability::NetIngress);
}

// ruby -run -e httpd: the un library's web server.
void classify_ruby_modules(Words args, CapabilitySet& capabilities) {
  bool un = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-run" || (args[i] == "-r" && i + 1 < args.size() && args[i + 1] == "un")) {
      un = true;
    }
  }
  if (un && has_word(args, {"httpd"})) capabilities.insert(Capability::NetIngress);
}

// php -S ADDRESS: the built-in web server.
void classify_php_server(Words args, CapabilitySet& capabilities) {
  bool serves = std::any_of(args.begin(), args.end(), [](std::string_view a) {
    return a.starts_with("-S") || a.starts_with("--server");
  });
  if (serves) capabilities.insert(Capability::NetIngress);
}

// rg --pre COMMAND runs the command on every file it searches.
void classify_ripgrep(Words args, CapabilitySet& capabilities) {
  for (std::string_view arg : args) {
    if (arg == "--") return;
    if (arg == "--pre" || arg.starts_with("--pre=")) capabilities.insert(Capability::ExecDynamic);
  }
}

// sort --compress-program=PROGRAM (or a beginning of the option's name).
void classify_sort(Words args, CapabilitySet& capabilities) {
  for (std::string_view arg : args) {
    if (arg == "--") return;
    std::string_view name = arg.substr(0, arg.find('='));
    if (name.size() >= 5 && std::string_view("--compress-program").starts_with(name)) {
      capabilities.insert(Capability::ExecDynamic);
    }
  }
}

// A volume or mount from the host: a path rather than a volume's name.
bool names_host_path(std::string_view mount) {
  if (mount.find("type=bind") != std::string_view::npos) return true;
  for (std::string_view key : {"source=", "src="}) {
    size_t at = mount.find(key);
    if (at == std::string_view::npos) continue;
    std::string_view value = mount.substr(at + key.size());
    if (value.starts_with("/") || value.starts_with(".") || value.starts_with("~")) return true;
  }
  std::string_view source = mount.substr(0, mount.find(':'));
  return source.find('/') != std::string_view::npos || source.starts_with(".") ||
         source.starts_with("~");
}

// docker, podman and nerdctl: a container that shares the host's files,
// devices, processes or privileges holds the host's privileges.
void classify_container(Words args, CapabilitySet& capabilities) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    bool raises = arg == "--privileged" || arg.starts_with("--privileged=true") ||
                  arg.starts_with("--cap-add") || arg.starts_with("--device") ||
                  arg.starts_with("--security-opt");
    for (std::string_view shared : {"--pid", "--ipc", "--userns", "--uts"}) {
      if (auto value = option_value(args, i, shared)) raises = raises || *value == "host";
    }
    for (std::string_view mount : {"-v", "--volume", "--mount"}) {
      if (auto value = option_value(args, i, mount)) raises = raises || names_host_path(*value);
    }
    if (arg.starts_with("-v") && !arg.starts_with("--") && arg.size() > 2) {
      raises = raises || names_host_path(arg.substr(2));
    }
    if (raises) capabilities.insert(Capability::PrivilegeEscalation);
  }
}

// diskutil only reads when it lists or describes.
void classify_diskutil(Words args, CapabilitySet& capabilities) {
  auto sub = first_operand(args);
  if (!sub) return;
  if (is_one_of(args[*sub], {"list", "info", "information", "activity", "listFilesystems"})) return;
  Words rest = args.subspan(*sub + 1);
  if (args[*sub] == "apfs" && !rest.empty() && is_one_of(rest[0], {"list", "listSnapshots"})) {
    return;
  }
  capabilities.insert(Capability::WriteOutsideRepo);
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

void classify_by_rule(const ProgramRule& rule, Words args, CommandTexts* texts,
                      CapabilitySet& capabilities) {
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
    case CommandRule::kSocat:
      classify_socat(args, capabilities);
      break;
    case CommandRule::kOpenssl:
      classify_openssl(args, capabilities);
      break;
    case CommandRule::kServer:
      capabilities.insert(Capability::NetIngress);
      break;
    case CommandRule::kPythonModules:
      classify_python_module(args, capabilities);
      break;
    case CommandRule::kRubyModules:
      classify_ruby_modules(args, capabilities);
      break;
    case CommandRule::kPhpServer:
      classify_php_server(args, capabilities);
      break;
    case CommandRule::kRipgrep:
      classify_ripgrep(args, capabilities);
      break;
    case CommandRule::kSort:
      classify_sort(args, capabilities);
      break;
    case CommandRule::kContainer:
      classify_container(args, capabilities);
      break;
    case CommandRule::kDiskTool:
      capabilities.insert(Capability::WriteOutsideRepo);
      break;
    case CommandRule::kDiskutil:
      classify_diskutil(args, capabilities);
      break;
    case CommandRule::kGit:
      if (!args.empty()) classify_git(args, texts, capabilities);
      break;
    case CommandRule::kChmod:
      if (!args.empty()) classify_chmod(args, capabilities);
      break;
    case CommandRule::kCrontab:
    case CommandRule::kAt:
    case CommandRule::kLaunchctl:
    case CommandRule::kSystemctl:
    case CommandRule::kOpen:
    case CommandRule::kTrap:
    case CommandRule::kAlias:
      classify_deferred(rule.command, args, texts, capabilities);
      break;
    case CommandRule::kChangeDirectory:  // the walk follows it
    case CommandRule::kNone:
      break;
    default:  // the package managers
      classify_package_install(rule.command, args, capabilities);
      break;
  }
}

}  // namespace

void runs_text(std::string text, CommandTexts* texts, CapabilitySet& capabilities,
               bool reads_output) {
  if (texts) {
    texts->push_back({std::move(text), reads_output});
  } else {
    capabilities.insert(Capability::ExecDynamic);
  }
}

CapabilitySet classify_command(const ProgramRule& rule, std::span<const std::string> args,
                               CommandTexts* texts) {
  CapabilitySet capabilities;
  classify_by_rule(rule, args, texts, capabilities);
  if (runs_inline_code(rule.runs, args)) capabilities.insert(Capability::ExecDynamic);
  if (rule.network == Network::kEgress) capabilities.insert(Capability::NetEgress);
  return capabilities;
}

CapabilitySet classify_command(std::string_view name, std::span<const std::string> args,
                               CommandTexts* texts) {
  return classify_command(program_rule(name), args, texts);
}

}  // namespace ostrel_core
