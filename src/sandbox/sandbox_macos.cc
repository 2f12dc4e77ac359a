// The sandbox on macOS: the command runs under sandbox-exec with a profile
// written from its plan. Nothing happens in the child.
#include <unistd.h>

#include "sandbox/macos_profile.h"
#include "sandbox/sandbox.h"

namespace sandbox {
namespace {

// Absolute path both to test for with access() in probe and to put first on the wrapped command
// line.
constexpr const char* kSandboxExec = "/usr/bin/sandbox-exec";

}  // namespace

// Holds the profile text made by confine; a default-made Confinement has none, and its commands
// then run unwrapped.
struct Confinement::Prepared {
  std::string profile;
};

Confinement::Confinement() = default;
Confinement::Confinement(std::unique_ptr<Prepared> prepared) : prepared_(std::move(prepared)) {}
Confinement::~Confinement() = default;
Confinement::Confinement(Confinement&&) noexcept = default;
Confinement& Confinement::operator=(Confinement&&) noexcept = default;

// With a profile, {"ls","-l"} becomes {"/usr/bin/sandbox-exec","-p",profile,"ls","-l"}; without
// one, argv comes back as it was given.
std::vector<std::string> Confinement::command_line(std::vector<std::string> argv) const {
  if (!prepared_) return argv;
  std::vector<std::string> wrapped = {kSandboxExec, "-p", prepared_->profile};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// Returns 0 without doing anything, since the confinement travels on the command line.
int Confinement::enter() const noexcept {
  return 0;
}

Support probe() {
  Support support;
  // Only an executable sandbox-exec counts; otherwise missing says why and the mechanism stays
  // empty.
  if (::access(kSandboxExec, X_OK) != 0) {
    support.missing = "sandbox-exec not found";
    return support;
  }
  support.mechanism = "sandbox-exec";
  support.tcp_rules = true;
  support.socket_filter = true;
  return support;
}

Result<Confinement> confine(const Plan& plan) {
  auto prepared = std::make_unique<Confinement::Prepared>();
  // The whole profile is built here, before any command runs; this path returns no error.
  prepared->profile = macos_profile(plan);
  return Confinement(std::move(prepared));
}

}  // namespace sandbox
