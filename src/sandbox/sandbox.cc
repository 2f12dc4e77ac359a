// What every platform shares: the start-up line and the way from a request
// to a plan.
#include "sandbox/sandbox.h"

#include <fmt/format.h>

namespace sandbox {

// Callers and tests recognise this failure by its fixed prefix; for example, cannot_prepare("x")
// gives "Sandbox could not be prepared: x".
Error cannot_prepare(std::string_view why) {
  return Error(fmt::format("Sandbox could not be prepared: {}", why));
}
namespace {

Announcement unavailable(std::string_view why) {
  return {false,
          fmt::format("Sandbox: unavailable ({}); commands are only checked, not confined", why)};
}

// WriteAnywhere overrides the other two write permissions. Otherwise WriteProject adds the project
// and WritePackages adds the package folders. For example, both permissions give "can write only
// in the project, temporary, cache and package folders", and neither gives "can write only in the
// temporary and cache folders".
std::string writes_clause(const Permissions& mode) {
  if (mode.has(Permission::WriteAnywhere)) return "can write anywhere";
  std::string folders =
      mode.has(Permission::WriteProject) ? "the project, temporary" : "the temporary";
  folders += mode.has(Permission::WritePackages) ? ", cache and package" : " and cache";
  return "can write only in " + folders + " folders";
}

// Claims only what this system can enforce. The socket filter refuses everything only when neither
// Connect nor Listen is allowed. Without TCP rules or that filter, a missing Connect or Listen is
// not refused, and the line says "may use the network". Example: tcp_rules with Connect only gives
// "may connect out but not listen".
std::string network_clause(const Support& support, const Permissions& mode) {
  bool connect = mode.has(Permission::Connect);
  bool listen = mode.has(Permission::Listen);
  bool sockets_refused = support.socket_filter && !connect && !listen;
  bool connect_refused = !connect && (support.tcp_rules || sockets_refused);
  bool listen_refused = !listen && (support.tcp_rules || sockets_refused);
  if (sockets_refused) return "have no network access";
  if (connect_refused && listen_refused) return "cannot open or accept TCP connections";
  if (listen_refused) return "may connect out but not listen";
  if (connect_refused) return "may listen but not connect out";
  return "may use the network";
}

}  // namespace

// A function-local static, so probe() runs on the first call only and every later call shares its
// result.
const Support& support() {
  static const Support found = probe();
  return found;
}

// The checks run in this order: turned off, no mechanism, privilege escalation. Each one yields an
// unconfined line before any "on" line is built.
Announcement announce(const Support& support, bool off, const Permissions& mode) {
  if (off) return unavailable("turned off with --no-sandbox");
  if (!support.available()) return unavailable(support.missing);
  if (mode.has(Permission::Unconfined)) return unavailable("the mode allows privilege-escalation");
  std::string line =
      fmt::format("Sandbox: on ({}); commands {}", support.mechanism, writes_clause(mode));
  if (!mode.has(Permission::ReadSecrets)) line += ", cannot read credential files";
  line += ", and " + network_clause(support, mode);
  return {true, line};
}

// Unconfined gives an empty Confinement rather than an error, so the command runs without any
// kernel rules.
Result<Confinement> confine_for(const Permissions& permissions, const Places& places) {
  if (permissions.has(Permission::Unconfined)) return Confinement();
  return confine(make_plan(permissions, places));
}

// Without a sandbox, the places are never resolved. Only a failure to resolve them becomes an
// error, and then the command must not run.
Result<Confinement> prepare(const Request& request) {
  if (!support().available()) return Confinement();
  auto places = places_for(request.project, request.home);
  if (!places.ok()) {
    return cannot_prepare(places.error().message());
  }
  return confine_for(permissions_for(request.allowed), places.value());
}

}  // namespace sandbox
