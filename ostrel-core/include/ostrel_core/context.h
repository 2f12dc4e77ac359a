// The situation a command is judged in: where relative paths start, where the
// project is, the home directory and the shell variables the caller knows.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace ostrel_core {

struct Context {
  // Relative paths in the command are resolved against this directory.
  std::filesystem::path cwd;
  // Paths at or below the project root count as inside the repository.
  std::filesystem::path repo_root;
  // Replaces a leading "~" and the variable HOME.
  std::string home;
  // Values of further shell variables, looked up for $NAME and ${NAME}.
  std::map<std::string, std::string> vars;
};

}  // namespace ostrel_core
