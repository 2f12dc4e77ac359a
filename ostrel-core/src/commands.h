// What individual programs do: given a command's name and its argument words
// (already extracted, expanded and unwrapped), the capabilities the program
// needs because of what it is and how it is invoked. File arguments and
// redirections are judged elsewhere (file_args, walker).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ostrel_core/capability.h"
#include "programs.h"

namespace ostrel_core {

// The capabilities the program needs for these arguments, by its rule.
CapabilitySet classify_command(const ProgramRule& rule, std::span<const std::string> args);

// The same, looking the rule up by the command's name.
CapabilitySet classify_command(std::string_view name, std::span<const std::string> args);

// su, sudo, doas and pkexec (by base name).
bool is_priv_esc_command(std::string_view name);

// Adds PackageInstall when the invocation installs packages.
void classify_package_install(CommandRule rule, std::span<const std::string> args,
                              CapabilitySet& capabilities);

// A git argument whose value cannot be read from the text.
bool git_arg_is_dynamic(std::string_view word);

// The words after "git remote" / "git config".
void classify_git_remote(std::span<const std::string> words, CapabilitySet& capabilities);
void classify_git_config(std::span<const std::string> words, CapabilitySet& capabilities);

}  // namespace ostrel_core
