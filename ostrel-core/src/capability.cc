// Display texts of the capabilities: the only form in which a capability
// leaves the library (policy messages, the command-line tool).
#include "ostrel_core/capability.h"

namespace ostrel_core {

// Maps each enumerator to its hyphenated display text by an exhaustive switch; every listed case
// returns, so a named capability never reaches the end of the function.
std::string_view display_text(Capability capability) {
  switch (capability) {
    case Capability::NetEgress:
      return "net-egress";
    case Capability::NetIngress:
      return "net-ingress";
    case Capability::PipeToShell:
      return "pipe-to-shell";
    case Capability::GitRemoteModify:
      return "git-remote-modify";
    case Capability::WriteInsideRepo:
      return "write-inside-repo";
    case Capability::WriteOutsideRepo:
      return "write-outside-repo";
    case Capability::DeleteInsideRepo:
      return "delete-inside-repo";
    case Capability::DeleteOutsideRepo:
      return "delete-outside-repo";
    case Capability::ReadSecretPath:
      return "read-secret-path";
    case Capability::HistoryRewrite:
      return "history-rewrite";
    case Capability::ExecDynamic:
      return "exec-dynamic";
    case Capability::ProcessSignal:
      return "process-signal";
    case Capability::PrivilegeEscalation:
      return "privilege-escalation";
    case Capability::PackageInstall:
      return "package-install";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer;
  // such a value gets an empty text rather than a name.
  return "";
}

}  // namespace ostrel_core
