// Commands that run later or somewhere else: crontab and at queue commands,
// launchctl and systemctl load and start services, open launches
// applications and executables, trap and alias store command texts that run
// later, and environment variables name programs that other programs run.
// Stored texts that the command shows are judged as command texts; what
// cannot be seen is exec-dynamic.
#include <algorithm>
#include <cctype>
#include <string>

#include "commands.h"
#include "paths.h"
#include "rule_words.h"

namespace ostrel_core {
namespace {

// crontab -l only lists; anything else installs, edits or removes a table.
void classify_crontab(Words args, CapabilitySet& capabilities) {
  if (has_word(args, {"-l"}) && !first_operand(args, {"-u"})) return;
  capabilities.insert(Capability::ExecDynamic);
}

// at -l, -r, -d and -c list, remove and show jobs; anything else queues one.
void classify_at(Words args, CapabilitySet& capabilities) {
  if (has_word(args, {"-l", "-r", "-d", "-c"})) return;
  capabilities.insert(Capability::ExecDynamic);
}

void classify_launchctl(Words args, CapabilitySet& capabilities) {
  auto sub = first_operand(args);
  if (sub && is_one_of(args[*sub], {"load", "bootstrap", "submit", "enable", "kickstart", "start",
                                    "asuser", "bsexec", "setenv", "config"})) {
    capabilities.insert(Capability::ExecDynamic);
  }
}

void classify_systemctl(Words args, CapabilitySet& capabilities) {
  auto sub = first_operand(args, {"-H", "--host", "-M", "--machine", "-t", "--type", "-p",
                                  "--property", "-s", "--signal", "-o", "--output", "-n"});
  if (!sub) return;
  std::string_view name = args[*sub];
  if (name == "kill") capabilities.insert(Capability::ProcessSignal);
  if (is_one_of(name, {"start",
                       "restart",
                       "reload",
                       "try-restart",
                       "reload-or-restart",
                       "try-reload-or-restart",
                       "enable",
                       "reenable",
                       "link",
                       "daemon-reload",
                       "daemon-reexec",
                       "edit",
                       "set-environment",
                       "import-environment",
                       "preset",
                       "preset-all",
                       "revert",
                       "isolate",
                       "add-wants",
                       "add-requires",
                       "set-property"})) {
    capabilities.insert(Capability::ExecDynamic);
  }
}

// What open launches for a file: applications, scripts and installers by
// their extension, and files without one, which may be programs it runs in
// a terminal. Folders (".", a trailing "/") open in the file browser.
bool opens_executable(std::string_view operand) {
  if (operand.empty() || operand.ends_with("/") || operand == "." || operand == "..") return false;
  std::string name = ascii_lowered(operand.substr(operand.rfind('/') + 1));
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return true;
  static constexpr std::string_view kLaunched[] = {
      "app",      "command",  "tool",   "sh",   "bash",  "zsh",         "csh", "ksh",
      "terminal", "workflow", "action", "scpt", "scptd", "applescript", "jar", "pkg",
      "mpkg",     "prefpane", "py",     "pl",   "rb",    "dmg"};
  std::string_view extension = std::string_view(name).substr(dot + 1);
  return std::find(std::begin(kLaunched), std::end(kLaunched), extension) != std::end(kLaunched);
}

// A URL opens in its handler: web and mail addresses in a browser or mail
// program; other schemes launch whatever application claims them.
bool opens_application_url(std::string_view operand) {
  size_t colon = operand.find(':');
  if (colon == std::string_view::npos || operand.starts_with("/")) return false;
  std::string scheme = ascii_lowered(operand.substr(0, colon));
  if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    return false;
  }
  return !is_one_of(scheme, {"http", "https", "mailto"});
}

void classify_open(Words args, CapabilitySet& capabilities) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--args") return;  // the rest are the application's arguments
    if (is_one_of(word, {"-a", "-b"}) || word.starts_with("-a") || word.starts_with("-b")) {
      capabilities.insert(Capability::ExecDynamic);
      return;
    }
    if (is_option(word)) continue;
    if (opens_application_url(word) ||
        (word.find("://") == std::string_view::npos && opens_executable(word))) {
      capabilities.insert(Capability::ExecDynamic);
      return;
    }
  }
}

// trap HANDLER SIGNAL...: the handler runs later ("-" and "" reset and
// ignore).
void classify_trap(Words args, CommandTexts* texts, CapabilitySet& capabilities) {
  auto handler = first_operand(args);
  if (!handler) return;
  std::string_view text = args[*handler];
  if (text == "-" || text.empty()) return;
  runs_text(std::string(text), texts, capabilities);
}

// alias NAME=TEXT...: the text runs wherever the name is used.
void classify_alias(Words args, CommandTexts* texts, CapabilitySet& capabilities) {
  for (std::string_view word : args) {
    size_t eq = word.find('=');
    if (is_option(word) || eq == std::string_view::npos) continue;
    runs_text(std::string(word.substr(eq + 1)), texts, capabilities);
  }
}

// Variables whose value is a command text that programs run: pagers,
// editors, ssh and askpass programs, external diff tools.
constexpr std::string_view kCommandVariables[] = {"PAGER",
                                                  "GIT_PAGER",
                                                  "MANPAGER",
                                                  "SYSTEMD_PAGER",
                                                  "EDITOR",
                                                  "VISUAL",
                                                  "GIT_EDITOR",
                                                  "GIT_SEQUENCE_EDITOR",
                                                  "SUDO_EDITOR",
                                                  "FCEDIT",
                                                  "GIT_SSH",
                                                  "GIT_SSH_COMMAND",
                                                  "RSYNC_RSH",
                                                  "CVS_RSH",
                                                  "GIT_ASKPASS",
                                                  "SSH_ASKPASS",
                                                  "SUDO_ASKPASS",
                                                  "GIT_EXTERNAL_DIFF",
                                                  "GIT_PROXY_COMMAND",
                                                  "BROWSER",
                                                  "PROMPT_COMMAND",
                                                  "LESSOPEN",
                                                  "LESSCLOSE"};

// Variables that make programs load code or settings the text does not show:
// startup files, preloaded libraries, interpreter options, git settings.
constexpr std::string_view kCodeVariables[] = {"BASH_ENV",
                                               "ENV",
                                               "PS4",
                                               "LD_PRELOAD",
                                               "LD_AUDIT",
                                               "DYLD_INSERT_LIBRARIES",
                                               "PERL5OPT",
                                               "RUBYOPT",
                                               "NODE_OPTIONS",
                                               "GIT_CONFIG",
                                               "GIT_CONFIG_GLOBAL",
                                               "GIT_CONFIG_SYSTEM",
                                               "GIT_CONFIG_PARAMETERS",
                                               "GIT_CONFIG_COUNT",
                                               "GIT_EXEC_PATH",
                                               "GIT_TEMPLATE_DIR",
                                               "RIPGREP_CONFIG_PATH"};

bool is_listed(std::string_view name, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

void classify_assignment(std::string_view name, std::string_view value, CommandTexts* texts,
                         CapabilitySet& capabilities) {
  if (value.empty()) return;
  if (is_listed(name, kCommandVariables)) {
    bool pager = name.ends_with("PAGER");  // fed the program's output
    runs_text(std::string(value), texts, capabilities, pager);
    return;
  }
  bool code = is_listed(name, kCodeVariables) || name.starts_with("GIT_CONFIG_KEY_") ||
              name.starts_with("GIT_CONFIG_VALUE_");
  if (code && value != "/dev/null") capabilities.insert(Capability::ExecDynamic);
}

void classify_deferred(CommandRule rule, std::span<const std::string> args, CommandTexts* texts,
                       CapabilitySet& capabilities) {
  switch (rule) {
    case CommandRule::kCrontab:
      classify_crontab(args, capabilities);
      break;
    case CommandRule::kAt:
      classify_at(args, capabilities);
      break;
    case CommandRule::kLaunchctl:
      classify_launchctl(args, capabilities);
      break;
    case CommandRule::kSystemctl:
      classify_systemctl(args, capabilities);
      break;
    case CommandRule::kOpen:
      classify_open(args, capabilities);
      break;
    case CommandRule::kTrap:
      classify_trap(args, texts, capabilities);
      break;
    case CommandRule::kAlias:
      classify_alias(args, texts, capabilities);
      break;
    default:
      break;
  }
}

}  // namespace ostrel_core
