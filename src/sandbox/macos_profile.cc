/*
 * Writes a Seatbelt profile as text. It allows everything, then denies writing outside the write
 * grants and devices, unlinking outside the delete grants, any access to the secret places, and
 * network traffic the plan does not allow. Paths are escaped and wrapped as subpath filters.
 */
#include "sandbox/macos_profile.h"

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace sandbox {
namespace {

std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string subpaths(const std::vector<fs::path>& paths) {
  std::string out;
  for (const fs::path& p : paths) out += fmt::format(" (subpath {})", quoted(p));
  return out;
}

// Denies `operation` everywhere except below the folders that have `access`.
std::string deny_outside(const char* operation, const Plan& plan, unsigned access,
                         bool with_devices) {
  std::vector<fs::path> allowed;
  for (const Grant& g : plan.grants) {
    if (!(g.access & access)) continue;
    // A grant of the root covers every path, so no deny rule is written for this operation.
    if (g.path == "/") return "";
    allowed.push_back(g.path);
  }
  if (with_devices) allowed.insert(allowed.end(), plan.devices.begin(), plan.devices.end());
  // With no folder granted, the operation is denied everywhere.
  if (allowed.empty()) return fmt::format("(deny {})\n", operation);
  return fmt::format("(deny {} (require-not (require-any{})))\n", operation, subpaths(allowed));
}

}  // namespace

std::string macos_profile(const Plan& plan) {
  std::string out = "(version 1)\n(allow default)\n";
  out += deny_outside("file-write*", plan, kWrite, true);
  out += deny_outside("file-write-unlink", plan, kDelete, false);
  if (!plan.secrets.empty()) {
    out += fmt::format("(deny file-read* file-write*{})\n", subpaths(plan.secrets));
  }
  if (!plan.connect) out += "(deny network-outbound (remote ip \"*:*\"))\n";
  if (!plan.listen) {
    out += "(deny network-bind (local ip \"*:*\"))\n";
    out += "(deny network-inbound (local ip \"*:*\"))\n";
  }
  return out;
}

}  // namespace sandbox
