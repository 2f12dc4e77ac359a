// The project folder as the file tools see it: opened once, and every path a
// tool touches is looked up below that handle, so neither a link nor ".." nor
// a folder swapped meanwhile can lead a tool outside. Folders are told apart
// by identity (device and inode), never by their names, so letter case
// matters exactly where the file system says it does.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "tools/unique_fd.h"

namespace tools {

// Where a path text leads inside the project.
struct Target {
  // Names below the project folder that exist, outermost first: folders, and
  // last possibly a file of any kind. Never symbolic links: those are resolved.
  std::vector<std::string> found;
  // The names after them that do not exist yet; empty when the target exists.
  std::vector<std::string> missing;

  bool exists() const { return missing.empty(); }
  bool is_project() const { return found.empty() && missing.empty(); }
  // The names joined with "/" ("" for the project folder itself).
  std::string relative() const;
};

class Project {
 public:
  explicit Project(const std::filesystem::path& dir);

  int fd() const { return fd_.get(); }
  const std::filesystem::path& dir() const { return dir_; }

  // Follows the path text the model sent (absolute, or relative to the
  // project) the way the kernel would, links included, except that ".." after
  // a name that does not exist takes that name back ("new/../a" is "a"). The
  // error texts are shown to the model: "Path {} is outside project
  // directory", a NUL in the text, or the system's description.
  Result<Target> resolve(std::string_view text) const;

  bool is_project_folder(const struct stat& st) const;

 private:
  std::filesystem::path dir_;
  UniqueFd fd_;
  int open_error_ = 0;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// "Path {} is outside project directory" for the path text as sent.
std::string outside_text(std::string_view text);

}  // namespace tools
