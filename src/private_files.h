// The program's own files in the user's state folder (~/.quillomere): folders
// and files only the user can read, opened without following a link or
// waiting on a fifo left in their place, and written whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "error.h"

namespace private_files {

inline constexpr mode_t kFolderMode = 0700;
inline constexpr mode_t kFileMode = 0600;

// "{what} {path}: {the system's reason}", for the failure errno holds.
Error path_error(std::string_view what, const std::filesystem::path& path);

// The folder, created private to the user when it is missing.
Status make_folder(const std::filesystem::path& folder);

enum class Opening { Truncate, Append };

// A regular file, created when missing and made private to the user, open for
// writing. A fifo or a device in its place is refused rather than waited on;
// a link is not followed.
Result<int> open_file(const std::filesystem::path& path, Opening how);

// Writes every byte, going on after interrupted writes.
Status write_all(int fd, std::string_view bytes, const std::filesystem::path& path);

// Adds the bytes at the end of the file, making its folder and the file when
// they are missing.
Status append(const std::filesystem::path& file, std::string_view bytes);

// Replaces what the file holds all at once: a private file written beside it
// is renamed over it.
Status replace(const std::filesystem::path& file, std::string_view content);

}  // namespace private_files
