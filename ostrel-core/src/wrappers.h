// Looks through commands that run another command (sudo, env, nice, timeout
// and the like), skipping their own options and option values, to find the
// command that really runs. Wrappers nest to any depth.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_core {

// Views into the words given to unwrap_command: valid while they live.
struct UnwrappedCommand {
  // The wrapper words passed through, in order, as written (paths kept).
  std::vector<std::string_view> wrappers;
  // The command the wrappers run; absent when the words run out first.
  std::optional<std::string_view> command;
  // Its arguments: the words after it (empty when there is no command).
  std::span<const std::string> args;
  // The last wrapper runs a shell command text given among its words (su -c,
  // flock -c, watch): code that cannot be seen. There is no command then.
  bool runs_text = false;
};

// Wrappers that run their command with raised privileges: the privilege
// commands, and chroot, which only root may use.
bool raises_privilege(std::string_view wrapper);

// `name` and `args` arrive already expanded; nothing is expanded again here.
UnwrappedCommand unwrap_command(std::string_view name, std::span<const std::string> args);

}  // namespace ostrel_core
