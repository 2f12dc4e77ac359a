// The situation a command is judged in: where relative paths start, where the
// project is, the home directory and the shell variables the caller knows.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace ostrel_core {

struct Context {
  // Relative paths in the command are resolved against this directory; when
  // it is empty, where they land is unknown.
  std::filesystem::path cwd;
  // Paths at or below the project root count as inside the repository.
  std::filesystem::path repo_root;
  // Replaces a leading "~" and the variable HOME.
  std::string home;
  // Values of further shell variables, looked up for $NAME and ${NAME}.
  std::map<std::string, std::string> vars;
  // Variables that stand for any one of the names a glob matches, as a loop
  // over a glob binds them: NAME -> the glob, where a backslash makes the
  // character after it literal ("src/*.txt").
  std::map<std::string, std::string> globs;
};

}  // namespace ostrel_core
