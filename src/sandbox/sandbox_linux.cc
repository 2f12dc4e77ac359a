// The sandbox on Linux: Landlock for files and TCP ports, a seccomp filter
// that refuses non-Unix sockets, and no_new_privs so set-user-id programs
// cannot raise privileges. The ruleset and the filter program are built in
// the parent; the child only makes three system calls.
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include "sandbox/grants_around.h"
#include "sandbox/sandbox.h"
#include "scope_guard.h"

namespace fs = std::filesystem;

namespace sandbox {
namespace {

// Landlock's interface (linux/landlock.h; older system headers lack the
// later parts, and the numbers never change).
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};
struct __attribute__((packed)) PathBeneathAttr {
  uint64_t allowed_access;
  int32_t parent_fd;
};
constexpr int kRulePathBeneath = 1;
constexpr uint32_t kCreateRulesetVersion = 1u << 0;

constexpr uint64_t kFsExecute = 1ull << 0;
constexpr uint64_t kFsWriteFile = 1ull << 1;
constexpr uint64_t kFsReadFile = 1ull << 2;
constexpr uint64_t kFsReadDir = 1ull << 3;
constexpr uint64_t kFsRemoveDir = 1ull << 4;
constexpr uint64_t kFsRemoveFile = 1ull << 5;
constexpr uint64_t kFsMakeDir = 1ull << 7;
constexpr uint64_t kFsMakeReg = 1ull << 8;
constexpr uint64_t kFsMakeSock = 1ull << 9;
constexpr uint64_t kFsMakeFifo = 1ull << 10;
constexpr uint64_t kFsMakeSym = 1ull << 12;
constexpr uint64_t kFsRefer = 1ull << 13;     // ABI 2
constexpr uint64_t kFsTruncate = 1ull << 14;  // ABI 3
constexpr uint64_t kFsIoctlDev = 1ull << 15;  // ABI 5
constexpr uint64_t kNetBindTcp = 1ull << 0;   // ABI 4
constexpr uint64_t kNetConnectTcp = 1ull << 1;

// The rights that a rule on a file (not a folder) may carry.
constexpr uint64_t kFileRights =
    kFsExecute | kFsWriteFile | kFsReadFile | kFsTruncate | kFsIoctlDev;

long landlock_create_ruleset(const RulesetAttr* attr, size_t size, uint32_t flags) {
  return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
}
long landlock_add_rule(int ruleset, const PathBeneathAttr* attr) {
  return ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, attr, 0);
}

// The Landlock ABI version, or minus the errno value that says why there is none.
int landlock_abi() {
  static const int abi = [] {
    long version = landlock_create_ruleset(nullptr, 0, kCreateRulesetVersion);
    return version > 0 ? static_cast<int>(version) : -errno;
  }();
  return abi;
}

// Every file right this ABI knows: all of them are refused unless granted.
uint64_t handled_fs(int abi) {
  uint64_t rights = (kFsMakeSym << 1) - 1;  // ABI 1: execute .. make-sym
  if (abi >= 2) rights |= kFsRefer;
  if (abi >= 3) rights |= kFsTruncate;
  if (abi >= 5) rights |= kFsIoctlDev;
  return rights;
}

uint64_t handled_net(int abi, const Plan& plan) {
  if (abi < 4) return 0;
  return (plan.connect ? 0 : kNetConnectTcp) | (plan.listen ? 0 : kNetBindTcp);
}

// Creating device nodes (make-char, make-block) is never granted: a block
// device made in the project would read the disk past every rule.
uint64_t landlock_rights(unsigned access, bool folder) {
  uint64_t rights = 0;
  if (access & kList) rights |= kFsReadDir;
  if ((access & kRead) == kRead) rights |= kFsExecute | kFsReadFile | kFsReadDir;
  if (access & kWrite) {
    rights |= kFsWriteFile | kFsMakeDir | kFsMakeReg | kFsMakeSock | kFsMakeFifo | kFsMakeSym |
              kFsRefer | kFsTruncate | kFsIoctlDev;
  }
  if (access & kDelete) rights |= kFsRemoveFile | kFsRemoveDir | kFsRefer;
  return folder ? rights : rights & kFileRights;
}

std::string missing_text(int error) {
  switch (error) {
    case ENOSYS:
      return "this kernel has no Landlock";
    case EOPNOTSUPP:
      return "Landlock is turned off in this kernel";
    default:
      return fmt::format("Landlock: {}", std::strerror(error));
  }
}

bool seccomp_filters_work() {
  uint32_t action = SECCOMP_RET_ERRNO;
  return ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

Result<std::vector<sock_filter>> export_program(scmp_filter_ctx context) {
  int fd = ::memfd_create("socket-filter", MFD_CLOEXEC);
  if (fd < 0) return Error(std::strerror(errno));
  ScopeGuard close_fd([&] { ::close(fd); });
  if (int rc = seccomp_export_bpf(context, fd); rc < 0) return Error(std::strerror(-rc));
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0 || size % static_cast<off_t>(sizeof(sock_filter)) != 0) {
    return Error("unexpected filter size");
  }
  std::vector<sock_filter> program(static_cast<size_t>(size) / sizeof(sock_filter));
  if (::pread(fd, program.data(), static_cast<size_t>(size), 0) != size) {
    return Error(std::strerror(errno));
  }
  return program;
}

// The filter program refusing every socket but Unix ones, and io_uring,
// which could create sockets past the filter; empty when it cannot be made.
std::vector<sock_filter> build_socket_filter() {
  scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
  if (!context) return {};
  ScopeGuard release([&] { seccomp_release(context); });
  scmp_arg_cmp not_unix{0, SCMP_CMP_NE, AF_UNIX, 0};
  for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)}) {
    if (seccomp_rule_add(context, SCMP_ACT_ERRNO(EACCES), call, 1, not_unix) < 0) return {};
  }
  if (seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(io_uring_setup), 0) < 0) return {};
  auto program = export_program(context);
  if (!program.ok()) return {};
  return std::move(program).value();
}

const std::vector<sock_filter>& socket_filter() {
  static const std::vector<sock_filter> filter = build_socket_filter();
  return filter;
}

// Adds one grant; a path that vanished since it was listed is skipped.
Status add_grant(int ruleset, const Grant& grant, uint64_t handled) {
  int fd = ::open(grant.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return cannot_prepare(fmt::format("{}: {}", grant.path.string(), std::strerror(errno)));
  }
  ScopeGuard close_fd([&] { ::close(fd); });
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    return cannot_prepare(fmt::format("{}: {}", grant.path.string(), std::strerror(errno)));
  }
  if (S_ISLNK(info.st_mode)) return {};
  PathBeneathAttr rule{landlock_rights(grant.access, S_ISDIR(info.st_mode)) & handled, fd};
  if (rule.allowed_access == 0) return {};
  if (landlock_add_rule(ruleset, &rule) != 0) {
    return cannot_prepare(fmt::format("{}: {}", grant.path.string(), std::strerror(errno)));
  }
  return {};
}

// The grants of a plan as Landlock sees them: the credential locations and
// the raw devices below /dev hidden, the usual devices granted one by one.
std::vector<Grant> landlock_grants(const Plan& plan) {
  std::vector<fs::path> hidden = plan.secrets;
  hidden.emplace_back("/dev");
  std::vector<Grant> grants = grants_around(plan.grants, hidden);
  for (const fs::path& device : plan.devices) grants.push_back({device, kRead | kWrite});
  return grants;
}

}  // namespace

struct Confinement::Prepared {
  int ruleset_fd = -1;
  sock_fprog filter{0, nullptr};  // no filter when empty

  ~Prepared() {
    if (ruleset_fd >= 0) ::close(ruleset_fd);
  }
};

Confinement::Confinement() = default;
Confinement::Confinement(std::unique_ptr<Prepared> prepared) : prepared_(std::move(prepared)) {}
Confinement::~Confinement() = default;
Confinement::Confinement(Confinement&&) noexcept = default;
Confinement& Confinement::operator=(Confinement&&) noexcept = default;

std::vector<std::string> Confinement::command_line(std::vector<std::string> argv) const {
  return argv;
}

int Confinement::enter() const noexcept {
  if (!prepared_) return 0;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, prepared_->ruleset_fd, 0) != 0) return errno;
  if (prepared_->filter.len > 0 &&
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prepared_->filter) != 0) {
    return errno;
  }
  return 0;
}

Support probe() {
  Support support;
  int abi = landlock_abi();
  if (abi < 0) {
    support.missing = missing_text(-abi);
    return support;
  }
  support.tcp_rules = abi >= 4;
  support.socket_filter = seccomp_filters_work() && !socket_filter().empty();
  support.mechanism =
      fmt::format("Landlock ABI {}{}", abi, support.socket_filter ? ", seccomp" : "");
  return support;
}

Result<Confinement> confine(const Plan& plan) {
  int abi = landlock_abi();
  if (abi < 0) return cannot_prepare(missing_text(-abi));
  RulesetAttr attr{handled_fs(abi), handled_net(abi, plan), 0};
  auto prepared = std::make_unique<Confinement::Prepared>();
  prepared->ruleset_fd = static_cast<int>(landlock_create_ruleset(&attr, sizeof attr, 0));
  if (prepared->ruleset_fd < 0) return cannot_prepare(std::strerror(errno));
  for (const Grant& grant : landlock_grants(plan)) {
    TRY(add_grant(prepared->ruleset_fd, grant, attr.handled_access_fs));
  }
  if (!plan.connect && !plan.listen && support().socket_filter) {
    const std::vector<sock_filter>& program = socket_filter();
    prepared->filter = {static_cast<unsigned short>(program.size()),
                        const_cast<sock_filter*>(program.data())};
  }
  return Confinement(std::move(prepared));
}

}  // namespace sandbox
