// Reading and writing the project's files for the file tools, always through
// the project handle. A file is replaced by writing a temporary file in the
// same folder and renaming it over the old one, both through one handle on
// that folder, so a failure half-way never leaves the user's file cut short.
// Error texts are complete answers for the model: "Error reading {}: {}",
// "Error writing {}: {}", "Error creating directories: {}", or "Error: Path {}
// is outside project directory", naming the path as the model sent it.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "tools/project.h"
#include "tools/unique_fd.h"

namespace tools {

// Opens an existing regular file for reading. Anything else (a folder, FIFO,
// socket or device) is refused without waiting on it.
Result<UniqueFd> open_for_reading(const Project& project, const Target& target,
                                  std::string_view shown);

// The rest of an open file as UTF-8 text.
Result<std::string> read_text(int fd, std::string_view shown);

// Creates or replaces the file with `content`, creating missing folders above
// it. An existing file keeps its permission bits, and one that we may not
// write to is left alone ("Permission denied"), even where the owner of every
// file, root, could.
Status write_file(const Project& project, const Target& target, std::string_view shown,
                  const std::string& content);

// Lines as write_file and edit_file count them: "" has 0, "a" and "a\n" 1, "a\nb" 2.
size_t count_lines(std::string_view text);

}  // namespace tools
