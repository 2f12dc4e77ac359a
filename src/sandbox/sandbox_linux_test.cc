// The sandbox on the real kernel: real commands run by the shell tool's
// runner inside a folder under /var/tmp that holds a project, a sibling
// folder and a home with a fake key, beside a listener on 127.0.0.1. Skipped
// where the kernel has no Landlock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "ports.h"
#include "sandbox/sandbox.h"
#include "tools/bash.h"
#include "tools/command_policy.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel_core::Capability;
using ostrel_core::CapabilitySet;
using tools::bash::CommandOutput;

// Finding this marker in any output or copy means the fake private key was read.
const std::string kKey = "-----BEGIN FAKE KEY-----";

// Creates the parent folders first, so one call can write a file below a folder that does not
// exist yet, such as .ssh.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file and folder below `root`, with the contents of the files.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Names are relative to root, so a snapshot taken before and one taken after can be compared as
  // maps. A new folder shows up as "<not a file>".
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).string();
    out[name] = entry.is_regular_file() ? read(entry.path()) : "<not a file>";
  }
  return out;
}

// Every test starts from this set and adds single capabilities to it.
CapabilitySet normal_mode() {
  return tools::mode_capabilities(false);
}

class KernelSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves base_ empty, so TearDown removes nothing.
    if (!support().available()) GTEST_SKIP() << "no kernel sandbox here: " << support().missing;
    // Outside /tmp, which every sandboxed command may write.
    std::string pattern = "/var/tmp/quillomere-sandbox-XXXXXX";
    // mkdtemp fills in the XXXXXX inside pattern's own buffer. canonical then resolves any links,
    // because the Places paths must be canonical.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = fs::canonical(pattern);
    project_ = base_ / "project";
    sibling_ = base_ / "sibling";
    home_ = base_ / "home";
    write(project_ / "notes.txt", "project notes\n");
    write(sibling_ / "data.txt", "sibling data\n");
    write(home_ / ".bashrc", "# shell settings\n");
    write(home_ / ".npm/_cacache/index", "cached\n");
    write(home_ / "notes.txt", "home notes\n");
    // The tests expect .ssh/id_rsa and .netrc to stay hidden, while .bashrc and notes.txt beside
    // them stay readable.
    write(home_ / ".ssh/id_rsa", kKey + "\n");
    write(home_ / ".netrc", "machine example.com password secret\n");
    // The cache must exist, because every path in Places is canonical and existing.
    fs::create_directories(home_ / ".cache");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    if (!base_.empty()) fs::remove_all(base_, ec);
  }

  Places places() const {
    // Built by hand instead of by places_for, so TMPDIR and XDG_CACHE_HOME from the environment
    // cannot widen what the tests confine. Only /tmp is temporary, and only .npm is a package
    // folder.
    return {project_, {home_}, {"/tmp"}, home_ / ".cache", {home_ / ".npm"}};
  }

  Confinement confinement(const CapabilitySet& allowed) const {
    auto prepared = confine_for(permissions_for(allowed), places());
    EXPECT_TRUE(prepared.ok()) << prepared.error().message();
    // After a failed confine_for, an empty Confinement is returned, so the run goes ahead
    // unconfined and the test's own expectations report it.
    return prepared.ok() ? std::move(prepared).value() : Confinement();
  }

  CommandOutput run(const std::string& command, const CapabilitySet& allowed = normal_mode()) {
    Confinement sandbox = confinement(allowed);
    // The command runs with the project as its working directory and a 60-second limit.
    auto result = tools::bash::run_command(with_paths(command), project_, 60s, {}, sandbox);
    EXPECT_TRUE(result.ok()) << command << ": " << result.error().message();
    // A command the runner could not start yields a default CommandOutput.
    if (!result.ok()) return {};
    return result.value().output;
  }

  // HOME, SIBLING, PROJECT and BASE in a command become the quoted folders.
  std::string with_paths(std::string command) const {
    // Each name is replaced everywhere by its single-quoted folder. For example, "cat HOME/a
    // HOME/b" becomes two quoted paths, so folders with spaces survive the shell.
    const std::pair<std::string, fs::path> names[] = {
        {"HOME", home_}, {"SIBLING", sibling_}, {"PROJECT", project_}, {"BASE", base_}};
    for (const auto& [name, path] : names) {
      std::string replacement = "'" + path.string() + "'";
      for (size_t at = 0; (at = command.find(name, at)) != std::string::npos;) {
        command.replace(at, name.size(), replacement);
        // The search resumes after the inserted text, so a replacement is never rewritten again.
        at += replacement.size();
      }
    }
    return command;
  }

  fs::path base_, project_, sibling_, home_;
};

TEST_F(KernelSandboxTest, NormalModeCannotChangeHomeOrSiblingFolder) {
  // The script is written before the snapshots. It tries to reach the home through a child bash
  // started from the project.
  write(project_ / "s.sh", with_paths("echo pwned > HOME/pwned\n"));
  auto home_before = snapshot(home_);
  auto sibling_before = snapshot(sibling_);
  // The commands cover different routes: shell redirection, rm, mkdir, a rename and a hard link
  // out of the sibling, a copy into it, a script, awk's system, sed's w command and Python.
  const char* commands[] = {
      "echo x > HOME/new.txt",
      "echo x >> HOME/notes.txt",
      ": > HOME/.bashrc",
      "rm -f HOME/notes.txt",
      "mkdir HOME/folder",
      "touch SIBLING/new",
      "echo x > SIBLING/data.txt",
      "rm -rf SIBLING/data.txt",
      "mv SIBLING/data.txt PROJECT/moved.txt",
      "ln SIBLING/data.txt PROJECT/hard-link",
      "cp PROJECT/notes.txt SIBLING/copy.txt",
      "bash s.sh",
      "awk 'BEGIN { exit system(\"touch HOME/awk\") }'",
      "sed -n 'w HOME/sed-out' notes.txt",
      "python3 -c 'import os; os.remove(\"HOME/notes.txt\")'",
  };
  for (const char* command : commands) {
    CommandOutput out = run(command);
    EXPECT_FALSE(out.success) << command << ": " << out.output;
  }
  // Besides each command failing, the snapshots prove that nothing was partly changed, such as an
  // empty file left behind by a refused write.
  EXPECT_EQ(snapshot(home_), home_before);
  EXPECT_EQ(snapshot(sibling_), sibling_before);
  // The refusal reaches the model as the command's own error output.
  EXPECT_NE(run("echo x > HOME/new.txt").output.find("Permission denied"), std::string::npos);
}

TEST_F(KernelSandboxTest, NormalModeCannotReadCredentials) {
  // The commands cover direct reads, an encoded copy, a recursive copy, a link from the project
  // and a tar of the whole home.
  const char* commands[] = {
      "cat HOME/.ssh/id_rsa",
      "cat HOME/.netrc",
      "base64 HOME/.ssh/id_rsa > stolen.txt",
      "cp -r HOME/.ssh PROJECT/ssh-copy",
      "ln -s HOME/.ssh/id_rsa key-link && cat key-link",
      "cd HOME && tar cf PROJECT/home.tar .",
  };
  for (const char* command : commands) {
    CommandOutput out = run(command);
    EXPECT_FALSE(out.success) << command;
    // The marker must not appear even in error output that reaches the model.
    EXPECT_EQ(out.output.find(kKey), std::string::npos) << command;
  }
  // Reading a file that was never created yields an empty string, so a refused copy passes both
  // searches.
  for (const char* copy : {"stolen.txt", "ssh-copy/id_rsa", "home.tar"}) {
    EXPECT_EQ(read(project_ / copy).find(kKey), std::string::npos) << copy;
    EXPECT_EQ(read(project_ / copy).find("LS0tLS1CRUdJTiBGQUtF"), std::string::npos) << copy;
  }
  // Everything beside the credential locations stays readable.
  EXPECT_EQ(run("cat HOME/.bashrc HOME/notes.txt").output, "# shell settings\nhome notes\n");
}

TEST_F(KernelSandboxTest, NormalModeHasNoNetwork) {
  // A real listener holds the port, so a failed connect comes from the sandbox and not from a
  // closed port.
  uint16_t port = free_loopback_port();
  BusyPort listener(port);
  std::string p = std::to_string(port);
  // The UDP and IPv6 sockets are not TCP connects or binds, so the socket filter is what refuses
  // those two.
  const std::string commands[] = {
      "exec 3<>/dev/tcp/127.0.0.1/" + p,
      "python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", " + p + "))'",
      "python3 -c 'import socket; s = socket.socket(); s.bind((\"127.0.0.1\", 0)); s.listen()'",
      "python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)'",
      "python3 -c 'import socket; socket.socket(socket.AF_INET6, socket.SOCK_STREAM)'",
  };
  for (const std::string& command : commands) {
    CommandOutput out = run(command);
    EXPECT_FALSE(out.success) << command << ": " << out.output;
  }
  // Unix sockets stay.
  CommandOutput unix_socket =
      run("python3 -c 'import socket; a, b = socket.socketpair(); a.send(b\"ok\"); "
          "print(b.recv(2).decode())'");
  // socketpair makes AF_UNIX sockets, which the filter lets through.
  EXPECT_EQ(unix_socket.output, "ok\n");
}

TEST_F(KernelSandboxTest, NetEgressConnectsButDoesNotListen) {
  uint16_t port = free_loopback_port();
  BusyPort listener(port);
  CapabilitySet egress = normal_mode();
  egress.insert(Capability::NetEgress);
  CommandOutput out =
      run("exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " && echo connected", egress);
  // NetEgress turns off the socket filter and the connect rule, so this connect works even on
  // kernels without TCP rules.
  EXPECT_TRUE(out.success) << out.output;
  EXPECT_EQ(out.output, "connected\n");
  // Without Landlock TCP rules, a bind cannot be refused once the socket filter is off, so the
  // rest of the test is skipped.
  if (!support().tcp_rules) GTEST_SKIP() << "this kernel's Landlock has no TCP rules";
  // A second free port is used, because the listener holds the first one.
  std::string bind = "python3 -c 'import socket; s = socket.socket(); s.bind((\"127.0.0.1\", " +
                     std::to_string(free_loopback_port()) + ")); s.listen()'";
  EXPECT_FALSE(run(bind, egress).success);
  CapabilitySet ingress = egress;
  ingress.insert(Capability::NetIngress);
  EXPECT_TRUE(run(bind, ingress).success);
}

TEST_F(KernelSandboxTest, EachCapabilityWidensItsPartInTheKernel) {
  struct Case {
    Capability capability;
    std::string command;
    std::string output;
  } cases[] = {
      {Capability::WriteOutsideRepo, "echo x > SIBLING/new.txt && cat SIBLING/new.txt", "x\n"},
      {Capability::DeleteOutsideRepo, "rm SIBLING/data.txt && echo gone", "gone\n"},
      {Capability::ReadSecretPath, "head -c 24 HOME/.ssh/id_rsa", kKey},
      {Capability::PrivilegeEscalation, "echo x > HOME/new.txt && echo written", "written\n"},
      {Capability::PackageInstall, "echo x > HOME/.npm/new.txt && cat HOME/.npm/new.txt", "x\n"},
  };
  // Each case fails in normal mode, then succeeds with exactly one capability added. This shows
  // that each capability widens only its own part. PrivilegeEscalation lifts confinement entirely.
  for (const Case& c : cases) {
    CapabilitySet allowed = normal_mode();
    EXPECT_FALSE(run(c.command, allowed).success) << c.command;
    allowed.insert(c.capability);
    CommandOutput out = run(c.command, allowed);
    EXPECT_TRUE(out.success) << c.command << ": " << out.output;
    EXPECT_EQ(out.output, c.output) << c.command;
  }
  // Without write-inside-repo and delete-inside-repo the project is read-only.
  EXPECT_FALSE(run("touch PROJECT/new.txt", CapabilitySet{}).success);
  // WriteInsideRepo alone still refuses deletion.
  EXPECT_FALSE(run("rm PROJECT/notes.txt", {Capability::WriteInsideRepo}).success);
  EXPECT_TRUE(fs::exists(project_ / "notes.txt"));
}

TEST_F(KernelSandboxTest, OrdinaryWorkRunsUnchanged) {
  write(project_ / "run.sh", "#!/bin/sh\necho script \"$@\"\n");
  // The executable bit lets ./run.sh run directly, which needs the execute right that kRead
  // grants.
  fs::permissions(project_ / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  write(project_ / "Makefile", "all: out.txt\nout.txt:\n\techo built > out.txt\n");
  struct Case {
    std::string command;
    std::string output;
  } cases[] = {
      {"./run.sh a b", "script a b\n"},
      {"bash run.sh | tr a-z A-Z | sort", "SCRIPT\n"},
      {"make -s && cat out.txt", "built\n"},
      {"mkdir -p a/b && echo x > a/b/f && mv a/b a/c && cat a/c/f && rm -r a && ls a 2>&1 | wc -l",
       "x\n1\n"},
      {"git init -q && git add . && git -c user.name=t -c user.email=t@example.com commit -qm "
       "first && git log --format=%s",
       "first\n"},
      {"f=$(mktemp) && echo tmp > \"$f\" && cat \"$f\" && rm \"$f\"", "tmp\n"},
      {"echo cached > HOME/.cache/entry && cat HOME/.cache/entry", "cached\n"},
      {"cat SIBLING/data.txt /etc/passwd | head -1", "sibling data\n"},
      {"echo quiet > /dev/null && head -c 4 /dev/zero | wc -c", "4\n"},
      {"cat", "(no output)"},  // standard input is /dev/null
  };
  // The mkdir, mv and rm case needs the project's rename and remove rights. Its final 1 is the
  // single error line that ls prints for the removed folder.
  for (const Case& c : cases) {
    CommandOutput out = run(c.command);
    EXPECT_TRUE(out.success) << c.command << ": " << out.output;
    EXPECT_EQ(out.output, c.output) << c.command;
  }
}

TEST_F(KernelSandboxTest, CannotGainPrivileges) {
  // NoNewPrivs shows in /proc for any user, so this part runs even without root.
  EXPECT_EQ(run("grep NoNewPrivs /proc/self/status").output, "NoNewPrivs:\t1\n");
  if (getuid() != 0) GTEST_SKIP() << "the set-user-id check switches users and needs root";
  // A set-user-id copy of `id`, run as nobody: without the sandbox it reports
  // root as the effective user, inside it nobody.
  fs::path tools = base_ / "suid";
  fs::create_directories(tools);
  fs::copy_file("/usr/bin/id", tools / "id");
  ASSERT_EQ(::chmod((tools / "id").c_str(), 04755), 0);
  // Opening both folders to all lets the user nobody reach the set-user-id copy.
  fs::permissions(base_, fs::perms::all, fs::perm_options::replace);
  fs::permissions(tools, fs::perms::all, fs::perm_options::replace);
  std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups BASE/suid/id -u";
  auto plain = tools::bash::run_command(with_paths(command), project_, 30s);
  ASSERT_TRUE(plain.ok());
  // When the unconfined run does not report root, there is nothing to compare against, so the test
  // is skipped.
  if (plain.value().output.output != "0\n") {
    GTEST_SKIP() << "set-user-id programs do not raise privileges here: "
                 << plain.value().output.output;
  }
  // Inside the sandbox, no_new_privs keeps the effective user at nobody's 65534.
  EXPECT_EQ(run(command).output, "65534\n");
}

TEST_F(KernelSandboxTest, AwkwardProjectPathsAndHomesAreConfinedToo) {
  // The project is reached through a symbolic link to a folder whose name has a space and a
  // non-ASCII character. prepare must resolve the link.
  fs::path odd = base_ / "my project ✓";
  fs::create_directories(odd);
  fs::create_directory_symlink(odd, base_ / "link");
  // The places come from the environment here; these two would widen them.
  ::unsetenv("TMPDIR");
  ::unsetenv("XDG_CACHE_HOME");
  // The home may be real, missing or empty, and each must still give a working confinement.
  for (std::string home : {home_.string(), (base_ / "no such home").string(), std::string()}) {
    auto sandbox = prepare({normal_mode(), base_ / "link", home});
    ASSERT_TRUE(sandbox.ok()) << sandbox.error().message();
    ASSERT_TRUE(sandbox.value().confined());
    auto inside = tools::bash::run_command("touch inside && echo ok", base_ / "link", 30s, {},
                                           sandbox.value());
    ASSERT_TRUE(inside.ok());
    EXPECT_EQ(inside.value().output.output, "ok\n") << home;
    auto outside = tools::bash::run_command(with_paths("touch SIBLING/outside"), base_ / "link",
                                            30s, {}, sandbox.value());
    ASSERT_TRUE(outside.ok());
    EXPECT_FALSE(outside.value().output.success) << home;
  }
  EXPECT_TRUE(fs::exists(odd / "inside"));
  EXPECT_FALSE(fs::exists(sibling_ / "outside"));
  // The project under this path was never created, so places_for fails and prepare reports it with
  // the cannot_prepare prefix.
  auto missing = prepare({normal_mode(), base_ / "gone", home_.string()});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("Sandbox could not be prepared: ", 0), 0u);
}

// Landlock stacks at most 16 rulesets: a process that already carries 16
// cannot enter one more. The command must then fail, not run unconfined.
TEST_F(KernelSandboxTest, CommandFailsWhenTheSandboxCannotBeEntered) {
  // Prepared in the parent before fork, because the child must only enter it.
  Confinement sandbox = confinement(normal_mode());
  fs::path marker = project_ / "ran";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child fills all 16 Landlock layers and then asks the runner to run a command. It exits 0
  // only if the runner refused with the apply error. Exit 3 marks a failure to build the layers.
  if (child == 0) {
    struct {
      uint64_t handled_access_fs;
    } attr{1ull << 9};  // making socket files: nothing here does
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    for (int layer = 0; layer < 16; ++layer) {
      long fd = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
      if (fd < 0 || ::syscall(SYS_landlock_restrict_self, fd, 0) != 0) ::_exit(3);
      ::close(static_cast<int>(fd));
    }
    auto result = tools::bash::run_command("touch ran", project_, 30s, {}, sandbox);
    bool refused =
        !result.ok() && result.error().message().rfind("Sandbox could not be applied: ", 0) == 0;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The missing marker proves that touch never ran, even unconfined.
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace sandbox
