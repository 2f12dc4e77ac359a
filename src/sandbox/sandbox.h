// The OS sandbox around the model's shell commands. The classifier judges a
// command before it runs; the sandbox makes sure that what the classifier
// could not see still stays within the allowed capabilities: a confined
// command can write only in the project, the temporary and cache folders and
// the usual devices, cannot read credential locations, and has no network,
// each widened by exactly the capabilities it was allowed. Linux uses
// Landlock and seccomp, macOS sandbox-exec.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ostrel_core/capability.h>

#include "error.h"
#include "sandbox/permissions.h"
#include "sandbox/plan.h"

namespace sandbox {

// What this system can confine.
struct Support {
  std::string mechanism;       // "Landlock ABI 7, seccomp"; empty when nothing confines
  std::string missing;         // why nothing does
  bool tcp_rules = false;      // TCP connect and bind can be refused
  bool socket_filter = false;  // creating non-Unix sockets can be refused

  bool available() const { return !mechanism.empty(); }
};

// Asks the kernel (platform specific).
Support probe();
// probe(), asked once per process.
const Support& support();

// The start-up line saying what confines commands in a mode, or what is missing.
struct Announcement {
  bool confined = false;
  std::string line;

  bool operator==(const Announcement&) const = default;
};
Announcement announce(const Support& support, bool off, const Permissions& mode);

// A sandbox prepared for one command. It is entered in the child between
// fork and exec; everything that allocates or can take long happened when it
// was prepared. An empty Confinement confines nothing.
class Confinement {
 public:
  struct Prepared;  // what the platform prepared

  Confinement();
  explicit Confinement(std::unique_ptr<Prepared> prepared);
  ~Confinement();
  Confinement(Confinement&&) noexcept;
  Confinement& operator=(Confinement&&) noexcept;

  bool confined() const { return prepared_ != nullptr; }
  // The program and arguments that run `argv` inside the sandbox.
  std::vector<std::string> command_line(std::vector<std::string> argv) const;
  // Confines the calling process for good. Async-signal-safe; 0 on success,
  // else an errno value (the caller must then not run the command).
  int enter() const noexcept;

 private:
  std::unique_ptr<Prepared> prepared_;
};

struct Request {
  ostrel_core::CapabilitySet allowed;  // the capabilities the command may use
  std::filesystem::path project;
  std::string home;  // the home directory the command was judged with
};

// The confinement for one command. Empty when the system has no sandbox (as
// announced at start-up) or the capabilities include privilege-escalation; an error when it cannot
// be built, and then the command must not run.
Result<Confinement> prepare(const Request& request);

// The confinement for what a command may do in these places (none with
// Permission::Unconfined).
Result<Confinement> confine_for(const Permissions& permissions, const Places& places);

// The confinement of a plan on this platform (platform specific).
Result<Confinement> confine(const Plan& plan);

// "Sandbox could not be prepared: {why}": a command must not run after it.
Error cannot_prepare(std::string_view why);

}  // namespace sandbox
