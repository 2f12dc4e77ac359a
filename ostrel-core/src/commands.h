// What individual programs do: given a command's program rule and its
// argument words (already extracted, expanded and unwrapped), the
// capabilities the program needs because of what it is and how it is
// invoked. File arguments and redirections are judged elsewhere (file_args,
// redirects).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_core/capability.h"
#include "programs.h"

namespace ostrel_core {

// A shell command text that a program runs (a trap handler, an alias, a
// setting that names a program, a command a script line runs), to be judged
// as a command text of its own.
struct CommandText {
  std::string text;
  // The program feeds the command its output (a pager, a command an awk
  // program prints to): the command reads it from standard input.
  bool reads_output = false;
};
using CommandTexts = std::vector<CommandText>;

// Hands `text` to `texts` to be judged; without a place to hand it to, it
// runs code that cannot be seen.
void runs_text(std::string text, CommandTexts* texts, CapabilitySet& capabilities,
               bool reads_output = false);

// The capabilities the program needs for these arguments, by its rule. The
// command texts it runs go to `texts`; without it they are exec-dynamic.
CapabilitySet classify_command(const ProgramRule& rule, std::span<const std::string> args,
                               CommandTexts* texts = nullptr);

// The same, looking the rule up by the command's name.
CapabilitySet classify_command(std::string_view name, std::span<const std::string> args,
                               CommandTexts* texts = nullptr);

// Adds PackageInstall (and NetEgress for programs that download what they
// run) when the invocation installs packages (package_rules.cc).
void classify_package_install(CommandRule rule, std::span<const std::string> args,
                              CapabilitySet& capabilities);

// git's rules (git_rules.cc): its subcommands, the settings given with -c,
// remote and config.
void classify_git(std::span<const std::string> args, CommandTexts* texts,
                  CapabilitySet& capabilities);

// A git argument whose value cannot be read from the text.
bool git_arg_is_dynamic(std::string_view word);

// The words after "git remote" / "git config".
void classify_git_remote(std::span<const std::string> words, CapabilitySet& capabilities);
void classify_git_config(std::span<const std::string> words, CapabilitySet& capabilities);

// What an environment variable set for a command makes it run: a program
// named in PAGER, EDITOR, GIT_SSH_COMMAND and the like is judged as a
// command text; settings that load code from elsewhere (LD_PRELOAD, BASH_ENV,
// GIT_CONFIG_*) are exec-dynamic (deferred_rules.cc).
void classify_assignment(std::string_view name, std::string_view value, CommandTexts* texts,
                         CapabilitySet& capabilities);

// The rules for programs that run commands later or elsewhere: crontab, at,
// launchctl, systemctl, open, trap and alias (deferred_rules.cc).
void classify_deferred(CommandRule rule, std::span<const std::string> args, CommandTexts* texts,
                       CapabilitySet& capabilities);

}  // namespace ostrel_core
