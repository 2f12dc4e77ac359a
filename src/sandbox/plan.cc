// Building a command's plan from what it may do and where it runs.
#include "sandbox/plan.h"

#include <fmt/format.h>
#include <ostrel_core/secrets.h>

#include <algorithm>
#include <cstdlib>

#include "platform.h"

namespace fs = std::filesystem;

namespace sandbox {
namespace {

// The canonical form of an existing path; nothing for a missing or unusable one.
std::optional<fs::path> existing(const fs::path& path) {
  // Relative paths are refused, since canonical would resolve them against the current folder; the
  // canonical form also resolves links, so later comparisons see real locations.
  if (path.empty() || !path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// Skips a missing path and one already listed.
void add_unique(std::vector<fs::path>& list, const std::optional<fs::path>& path) {
  if (path && std::find(list.begin(), list.end(), *path) == list.end()) list.push_back(*path);
}

// An unset variable and an empty one both count as absent.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> account_home() {
  std::optional<std::string> home = platform::account_home();
  if (!home) return std::nullopt;
  return existing(*home);
}

}  // namespace

// Compares whole components: "/a/b" is within "/a", but "/ab" is not, because "ab" and "a" differ
// as components.
bool is_within(const fs::path& path, const fs::path& ancestor) {
  auto [a, p] = std::mismatch(ancestor.begin(), ancestor.end(), path.begin(), path.end());
  // A trailing separator makes an empty last component.
  return a == ancestor.end() || (std::next(a) == ancestor.end() && a->empty());
}

Result<Places> places_for(const fs::path& project, const std::string& home) {
  Places places;
  std::error_code ec;
  // The project folder must exist; every other place is simply left out when missing.
  places.project = fs::canonical(project, ec);
  if (ec) return Error(fmt::format("project folder {}: {}", project.string(), ec.message()));
  // The given home and the account's home may differ; each is kept once.
  add_unique(places.homes, existing(home));
  add_unique(places.homes, account_home());
  add_unique(places.temporary, existing("/tmp"));
  if (auto tmpdir = environment("TMPDIR")) add_unique(places.temporary, existing(*tmpdir));
  // A set XDG_CACHE_HOME wins over home/.cache even when it names a missing folder, which leaves
  // no cache.
  if (auto cache = environment("XDG_CACHE_HOME")) {
    places.cache = existing(*cache);
  } else if (!home.empty()) {
    places.cache = existing(fs::path(home) / ".cache");
  }
  if (!home.empty()) {
    for (const char* folder : kPackageFolders) {
      add_unique(places.packages, existing(fs::path(home) / folder));
    }
  }
  return places;
}

// Starts from reading everywhere and adds narrower write and delete places. The project gets only
// the rights its permissions give; temporary folders and the cache always get both.
Plan make_plan(const Permissions& permissions, const Places& places) {
  Plan plan;
  plan.grants.push_back({"/", kRead});
  unsigned project = (permissions.has(Permission::WriteProject) ? kWrite : 0) |
                     (permissions.has(Permission::DeleteProject) ? kDelete : 0);
  if (project) plan.grants.push_back({places.project, project});
  for (const fs::path& folder : places.temporary) plan.grants.push_back({folder, kWrite | kDelete});
  if (places.cache) plan.grants.push_back({*places.cache, kWrite | kDelete});
  if (permissions.has(Permission::WritePackages)) {
    for (const fs::path& folder : places.packages)
      plan.grants.push_back({folder, kWrite | kDelete});
  }
  unsigned anywhere = (permissions.has(Permission::WriteAnywhere) ? kWrite : 0) |
                      (permissions.has(Permission::DeleteAnywhere) ? kDelete : 0);
  // Writing or deleting anywhere adds a second grant of the root, for which macos_profile writes
  // no deny rule.
  if (anywhere) plan.grants.push_back({"/", anywhere});

  // Secret locations are collected under each home only while reading secrets is not allowed.
  if (!permissions.has(Permission::ReadSecrets)) {
    for (const fs::path& home : places.homes) {
      for (const ostrel_core::SecretLocation& location : ostrel_core::secret_locations()) {
        add_unique(plan.secrets, existing(home / location.below_home));
      }
    }
  }
  for (const char* device : kDevices) {
    std::error_code ec;
    if (fs::exists(device, ec)) plan.devices.emplace_back(device);
  }
  plan.connect = permissions.has(Permission::Connect);
  plan.listen = permissions.has(Permission::Listen);
  return plan;
}

}  // namespace sandbox
