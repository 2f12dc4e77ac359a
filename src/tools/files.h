// Reading and writing whole files for the file tools. Writing goes through a
// temporary file in the same folder that is renamed over the target, so a
// failure half-way never leaves the user's file cut short.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace tools {

// The file's content as UTF-8 text; the error text is the system's description.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file's content (creating it), keeping an existing file's permission bits.
Status write_file_atomically(const std::filesystem::path& path, const std::string& content);

// Lines as write_file and edit_file count them: "" has 0, "a" and "a\n" 1, "a\nb" 2.
size_t count_lines(std::string_view text);

}  // namespace tools
