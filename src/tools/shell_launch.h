// Starting `bash -c` for one command: in a process group of its own, with
// /dev/null as standard input, standard output and standard error on pipes,
// default handling of the signals we change, and the command's sandbox
// entered between fork and exec. A child that cannot enter its sandbox never
// runs the command.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "error.h"
#include "sandbox/sandbox.h"

namespace tools::bash {

struct ShellPipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  ~ShellPipes();
};

// Starts the shell; on success the pipes' write ends are closed here and the
// read ends are left for the caller.
Result<pid_t> launch_shell(std::string_view command, const std::filesystem::path& dir,
                           const sandbox::Confinement& confinement, ShellPipes& pipes);

}  // namespace tools::bash
