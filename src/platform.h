// The few facts that each operating system answers its own way. macOS is the
// target platform; Linux has working equivalents so the program runs (and is
// tested) there too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.h"

namespace platform {

// Absolute path of the running executable, when the system can tell.
std::optional<std::filesystem::path> executable_path();

// A pipe whose ends are closed in programs we start (only what is handed to a
// child on purpose reaches it). pipe2 is not everywhere.
bool make_cloexec_pipe(int fds[2]);

// The home folder the password database names for the user running us.
std::optional<std::string> account_home();

// The bytes of a file (used for the small files below /proc).
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace platform
