// The sandbox of one command as plain data: which folders it may read, write
// and delete in, which places stay hidden, and what network it may use. Each
// platform turns a plan into its own kernel rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "sandbox/permissions.h"

namespace sandbox {

// File access, independent of any kernel's own rights. kList alone lets a
// folder be opened and listed without its files being readable.
inline constexpr unsigned kList = 1;
inline constexpr unsigned kRead = 2 | kList;  // read and execute files, list folders
inline constexpr unsigned kWrite = 4;         // create, change and rename
inline constexpr unsigned kDelete = 8;

struct Grant {
  std::filesystem::path path;  // a folder and everything below it, or one file
  unsigned access = 0;

  bool operator==(const Grant&) const = default;
};

// Where a command runs: every path canonical and existing.
struct Places {
  std::filesystem::path project;
  std::vector<std::filesystem::path> homes;      // whose credential locations stay hidden
  std::vector<std::filesystem::path> temporary;  // /tmp and $TMPDIR
  std::optional<std::filesystem::path> cache;    // $XDG_CACHE_HOME, else ~/.cache
  std::vector<std::filesystem::path> packages;   // the package managers' folders that exist
};

// Where package managers keep what they download and install for the user,
// below the home directory.
inline constexpr const char* kPackageFolders[] = {
    ".npm",    ".yarn", ".pnpm-store", ".bun",   ".cargo", ".rustup",
    ".gradle", ".m2",   ".gem",        ".nuget", ".local", "go",
};

struct Plan {
  std::vector<Grant> grants;
  std::vector<std::filesystem::path> secrets;  // existing credential locations, canonical
  std::vector<std::filesystem::path> devices;  // the usual devices, read and written
  bool connect = false;
  bool listen = false;

  bool operator==(const Plan&) const = default;
};

// The usual devices a command may read and write. Some are symbolic links
// on one system and folders or devices on the other.
inline constexpr const char* kDevices[] = {
    "/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/dev/tty",
    "/dev/ptmx", "/dev/pts",  "/dev/shm",  "/dev/fd",     "/dev/stdout",  "/dev/stderr",
};

// The places for a project and a home directory (HOME as the policy sees it;
// the account's home from the password database is protected as well). Fails
// only when the project cannot be resolved.
Result<Places> places_for(const std::filesystem::path& project, const std::string& home);

Plan make_plan(const Permissions& permissions, const Places& places);

// True when `path` is `ancestor` or lies below it (both canonical).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& ancestor);

}  // namespace sandbox
