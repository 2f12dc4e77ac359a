// Running a system command and collecting what it printed. Used for one-off
// probes (`which`, `sysctl`, `vm_stat`), never for the model's shell commands,
// which have their own runner with a process-group guard.
#pragma once

#include <string>
#include <vector>

#include "error.h"

// Runs argv[0] (looked up on PATH) with the remaining arguments and returns its
// standard output bytes; standard error is discarded and the exit status is not
// examined. Fails only when the program cannot be started.
Result<std::string> capture_stdout(const std::vector<std::string>& argv);
