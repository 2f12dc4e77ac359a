// Looks through commands that run another command (sudo, env, nice, timeout
// and the like), skipping their own options and option values, to find the
// command that really runs. Wrappers nest to any depth.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs.h"

namespace ostrel_core {

// Views into the words given to unwrap_command: valid while they live.
struct UnwrappedCommand {
  // The wrapper words passed through, in order, as written (paths kept).
  std::vector<std::string_view> wrappers;
  // The command the wrappers run; absent when the words run out first.
  std::optional<std::string_view> command;
  // Its program rule (when there is a command).
  const ProgramRule* rule = nullptr;
  // Its arguments: the words after it (empty when there is no command).
  std::span<const std::string> args;
  // The last wrapper runs a shell command text given among its words (su -c,
  // flock -c, watch), or a program found where nobody knows (env -P): code
  // that cannot be seen. There is no command then.
  bool runs_text = false;
  // NAME=VALUE assignments that the wrappers (env, sudo) put into the
  // command's environment.
  std::vector<std::string_view> assignments;
  // The folders the wrappers change to before running it (env -C), each
  // relative to the one before.
  std::vector<std::string_view> folders;
  // env -S: the command line that env makes of the text and the words after
  // it, as a shell command text to be judged instead (each word quoted, a
  // ${NAME} left for the shell); none when env would refuse the text. There
  // is no command then.
  bool splits_text = false;
  std::optional<std::string> split_line;
};

// The words env -S makes of its text, each as a double-quoted shell word;
// nothing when env refuses the text.
std::optional<std::vector<std::string>> split_env_text(std::string_view text);

// Wrappers that run their command with raised privileges: the privilege
// commands, and chroot, which only root may use.
bool raises_privilege(std::string_view wrapper);

// `name` and `args` arrive already expanded; nothing is expanded again here.
UnwrappedCommand unwrap_command(std::string_view name, std::span<const std::string> args);

}  // namespace ostrel_core
