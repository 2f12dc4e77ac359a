// What a sandboxed command may do beyond the base rules, and the one table
// that says which capability widens which part. A command is confined by the
// capabilities it was allowed: the mode's, those granted for the run or the
// session, and those the user approved for it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include <ostrel_core/capability.h>

namespace sandbox {

enum class Permission : uint8_t {
  WriteProject,    // create and change files inside the project
  DeleteProject,   // delete inside the project
  WriteAnywhere,   // create and change files everywhere
  DeleteAnywhere,  // delete everywhere
  WritePackages,   // create, change and delete in the package managers' folders of the home
  ReadSecrets,     // read (and, where writable, change) the credential locations
  Connect,         // outbound network
  Listen,          // listening sockets
  Unconfined,      // no sandbox at all
};

struct Widening {
  ostrel_core::Capability capability;
  Permission permission;
};

// Capabilities not listed here widen nothing: an allowed command that needs
// them still runs inside the base rules. A capability may widen several
// parts: installing a package downloads it into the package manager's own
// folders; pushing to a remote connects out.
inline constexpr std::array kWidenings = {
    Widening{ostrel_core::Capability::WriteInsideRepo, Permission::WriteProject},
    Widening{ostrel_core::Capability::DeleteInsideRepo, Permission::DeleteProject},
    Widening{ostrel_core::Capability::WriteOutsideRepo, Permission::WriteAnywhere},
    Widening{ostrel_core::Capability::DeleteOutsideRepo, Permission::DeleteAnywhere},
    Widening{ostrel_core::Capability::ReadSecretPath, Permission::ReadSecrets},
    Widening{ostrel_core::Capability::NetEgress, Permission::Connect},
    Widening{ostrel_core::Capability::NetIngress, Permission::Listen},
    Widening{ostrel_core::Capability::PrivilegeEscalation, Permission::Unconfined},
    Widening{ostrel_core::Capability::PackageInstall, Permission::Connect},
    Widening{ostrel_core::Capability::PackageInstall, Permission::WritePackages},
    Widening{ostrel_core::Capability::GitRemoteModify, Permission::Connect},
};

class Permissions {
 public:
  Permissions() = default;
  Permissions(std::initializer_list<Permission> permissions) {
    for (Permission p : permissions) insert(p);
  }
  bool has(Permission p) const { return bits_ & bit(p); }
  void insert(Permission p) { bits_ |= bit(p); }
  bool operator==(const Permissions&) const = default;

 private:
  static uint16_t bit(Permission p) { return static_cast<uint16_t>(1u << static_cast<int>(p)); }
  uint16_t bits_ = 0;
};

Permissions permissions_for(const ostrel_core::CapabilitySet& allowed);

}  // namespace sandbox
