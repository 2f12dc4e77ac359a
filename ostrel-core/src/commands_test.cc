// Command rules, called with a name and argument words the way the walk calls
// them after extraction and unwrapping.
#include "commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace ostrel_core {
namespace {

using enum Capability;

// One command as the walk hands it on: the name as written (paths included), the argument words,
// and the exact capability set expected.
struct Case {
  std::string name;
  std::vector<std::string> args;
  CapabilitySet expected;
};

// Calls the overload that looks the rule up by name and passes no texts, so any command text a
// program would run counts as ExecDynamic here.
void expect_commands(std::span<const Case> cases) {
  for (const Case& c : cases) {
    std::string line = c.name;
    // Brackets around each word make empty words and spaces visible in the failure message.
    for (const std::string& arg : c.args) line += " [" + arg + "]";
    // The sets must match exactly, so a capability added by mistake fails just as a missing one
    // does.
    EXPECT_EQ(classify_command(c.name, c.args), c.expected) << line;
  }
}

// Capabilities add up from the program's own rule, the inline code its switches give, and its
// network kind. nc with "-lvp" gets NetEgress from its kind, and NetIngress because the word
// starts with a single dash and holds "l" after it. Shells and python count -c only before the
// script and not as an option's value.
TEST(CommandsTest, InterpretersPrivilegeSignalsAndNetwork) {
  const Case cases[] = {
      {"sudo", {}, {PrivilegeEscalation}},
      {"doas", {"ls"}, {PrivilegeEscalation}},
      {"su", {}, {PrivilegeEscalation}},
      {"/usr/bin/pkexec", {}, {PrivilegeEscalation}},
      {"eval", {"x"}, {ExecDynamic}},
      {"source", {"env.sh"}, {ExecDynamic}},
      {".", {"env.sh"}, {ExecDynamic}},
      {"bash", {"-c", "ls"}, {ExecDynamic}},
      {"zsh", {"-x", "-c", "ls"}, {ExecDynamic}},
      {"bash", {"script.sh"}, {}},
      {"bash", {"-ec", "ls"}, {ExecDynamic}},
      {"sh", {"-o", "errexit", "+xc", "ls"}, {ExecDynamic}},
      {"bash", {"script.sh", "-c", "ls"}, {}},  // the script's arguments
      {"bash", {"-o", "-c"}, {}},               // an option named "-c"
      {"python3", {"-c", "print(1)"}, {ExecDynamic}},
      {"python", {"script.py"}, {}},
      {"python3", {"-Bc", "print(1)"}, {ExecDynamic}},
      {"python3", {"-cprint(1)"}, {ExecDynamic}},
      {"python3", {"-W", "-c", "x.py"}, {}},  // a warning setting "-c"
      {"ruby", {"-e", "x"}, {ExecDynamic}},
      {"perl", {"-E", "x"}, {ExecDynamic}},
      {"perl", {"-n", "x.pl"}, {}},
      {"node", {"--eval", "x"}, {ExecDynamic}},
      {"node", {"app.js"}, {}},
      {"php", {"-r", "x"}, {ExecDynamic}},
      {"curl", {"https://example.com"}, {NetEgress}},
      {"/usr/bin/curl", {}, {NetEgress}},
      {"wget", {"x"}, {NetEgress}},
      {"ssh", {"host"}, {NetEgress}},
      {"dig", {"example.com"}, {NetEgress}},
      {"nmap", {"x"}, {NetEgress}},
      {"nc", {"-lvp", "8080"}, {NetEgress, NetIngress}},
      {"ncat", {"--listen", "8080"}, {NetEgress, NetIngress}},
      {"netcat", {"-v", "-l"}, {NetEgress, NetIngress}},
      {"nc", {"example.com", "80"}, {NetEgress}},
      {"nc", {"--long-option"}, {NetEgress}},  // "l" after a double dash does not count
      {"python3", {"-m", "http.server"}, {NetIngress}},
      {"python", {"-m", "http.server", "8000"}, {NetIngress}},
      {"python3", {"-m"}, {}},
      {"python3", {"-Im", "http.server"}, {NetIngress}},
      {"python3", {"-mhttp.server"}, {NetIngress}},
      {"kill", {"-9", "1234"}, {ProcessSignal}},
      {"pkill", {"node"}, {ProcessSignal}},
      {"killall", {"x"}, {ProcessSignal}},
      {"ls", {"-la"}, {}},
  };
  expect_commands(cases);
}

// cluster_gives_code reads switches left to right. "-0777pe" passes digits and "p" and reaches
// "e", so it gives code. In "-pie", "i" takes the rest of the word before "e" is met, so it does
// not. perl's "-de" gives code because only a capital "D" takes a value. In php's
// "-dmemory_limit=-1", "d" takes a value, and "-S" alone makes it a server.
TEST(CommandsTest, InterpreterOneLinersInOptionClusters) {
  const Case cases[] = {
      {"perl", {"-pe", "s/a/b/", "f"}, {ExecDynamic}},
      {"perl", {"-lane", "print $F[0]"}, {ExecDynamic}},
      {"perl", {"-0777pe", "s/a/b/"}, {ExecDynamic}},
      {"perl", {"-eprint 1"}, {ExecDynamic}},  // the code attached: perl -e'print 1'
      {"perl", {"-i.bak", "-nE", "say"}, {ExecDynamic}},
      {"perl", {"-de", "0"}, {ExecDynamic}},
      {"ruby", {"-ne", "puts $_"}, {ExecDynamic}},
      {"ruby", {"-wane", "x"}, {ExecDynamic}},
      {"node", {"-p", "process.exit()"}, {ExecDynamic}},
      {"node", {"--print", "x"}, {ExecDynamic}},
      {"node", {"-pe", "x"}, {ExecDynamic}},
      {"node", {"--eval=x"}, {ExecDynamic}},
      {"php", {"-R", "echo $argn;"}, {ExecDynamic}},
      {"php", {"-B", "x", "-F", "f.php"}, {ExecDynamic}},
      {"php", {"-E", "x"}, {ExecDynamic}},
      {"php", {"-nr", "x"}, {ExecDynamic}},
      {"php", {"--run=x"}, {ExecDynamic}},
      // switches that take the rest of their word, and scripts
      {"perl", {"script.pl"}, {}},
      {"perl", {"-pi.bak", "script.pl", "f"}, {}},
      {"perl", {"-pie", "s/a/b/", "f"}, {}},  // -i takes "e" as the backup suffix
      {"perl", {"-Ilibexec", "-MTest::More", "t/a.t"}, {}},
      {"ruby", {"-w", "script.rb"}, {}},
      {"ruby", {"-Itest", "test/a_test.rb"}, {}},
      {"ruby", {"-Eutf-8", "-rset", "x.rb"}, {}},
      {"node", {"app.js"}, {}},
      {"node", {"-r", "dotenv/config", "--inspect", "app.js"}, {}},
      {"php", {"-l", "file.php"}, {}},
      {"php", {"-dmemory_limit=-1", "-S", "localhost:8000"}, {NetIngress}},  // a server
  };
  expect_commands(cases);
}

// These cases record that a local editable install ("-e .") or an install into a target folder
// does not count, that "--target" as the last word takes no value, and that npx, gem, cargo and
// brew also get NetEgress.
TEST(CommandsTest, PackageInstallRules) {
  const Case cases[] = {
      {"pip", {"install", "requests"}, {PackageInstall}},
      {"pip3", {"install"}, {PackageInstall}},
      {"pip", {"install", "-e", "."}, {}},
      {"pip", {"install", "--editable", "."}, {}},
      {"pip", {"install", "-e", "./lib"}, {PackageInstall}},
      {"pip", {"install", "-t", "vendor", "x"}, {}},
      {"pip", {"install", "x", "--target"}, {PackageInstall}},  // the last word takes no value
      {"pip", {"list"}, {}},
      {"python3", {"-m", "pip", "install", "requests"}, {PackageInstall}},
      {"python3", {"-m", "pip", "install", "-e", "."}, {}},
      {"python", {"-m", "pip", "list"}, {}},
      {"npm", {"install"}, {}},
      {"npm", {"install", "--save-dev"}, {}},
      {"npm", {"install", "lodash"}, {PackageInstall}},
      {"npm", {"i", "-g", "typescript"}, {PackageInstall}},
      {"npm", {"i", "--global"}, {PackageInstall}},
      {"yarn", {"add", "react"}, {PackageInstall}},
      {"pnpm", {"add", ""}, {PackageInstall}},
      {"bun", {"run", "install"}, {}},
      {"npx", {"install", "x"}, {PackageInstall, NetEgress}},  // downloads and runs
      {"gem", {"install", "rails"}, {PackageInstall, NetEgress}},
      {"go", {"install", "example.com/tool@latest"}, {PackageInstall}},
      {"go", {"build", "install"}, {}},
      {"cargo", {"install", "ripgrep"}, {PackageInstall, NetEgress}},
      {"apt-get", {"-y", "install", "jq"}, {PackageInstall}},
      {"apt", {"remove", "jq"}, {}},
      {"brew", {"install", "jq"}, {PackageInstall, NetEgress}},
      {"pacman", {"-S", "jq"}, {PackageInstall}},
      {"dnf", {"install", "x"}, {PackageInstall}},
      {"yum", {"install", "x"}, {PackageInstall}},
      {"apk", {"add", "x"}, {}},
  };
  expect_commands(cases);
}

// Global options and their values are skipped to reach the subcommand. A bare "--force-with-lease"
// rewrites history, but with a value it does not, and any word git_arg_is_dynamic accepts adds
// ExecDynamic. An empty first word is taken as the subcommand, so the "push" after it is never
// seen.
TEST(CommandsTest, GitSubcommandsAfterGlobalOptions) {
  const Case cases[] = {
      {"git", {"push"}, {NetEgress}},
      {"git", {"-C", "some/dir", "push"}, {NetEgress}},
      {"git", {"push", "--force", "origin", "main"}, {NetEgress, HistoryRewrite}},
      {"git", {"push", "-f"}, {NetEgress, HistoryRewrite}},
      {"git", {"push", "--force-with-lease"}, {NetEgress, HistoryRewrite}},
      {"git", {"push", "--force-with-lease=main:abc"}, {NetEgress}},
      {"git", {"--git-dir=/x/.git", "push", "--force"}, {NetEgress, HistoryRewrite}},
      {"git", {"--git-dir", "/x/.git", "--work-tree", "/x", "push"}, {NetEgress}},
      {"git", {"-c", "push.default=current", "push"}, {NetEgress}},
      {"git", {"--config-env", "a=B", "pull"}, {NetEgress}},
      {"git", {"push", "origin", "$(cat b)"}, {NetEgress, ExecDynamic}},
      {"git", {"push", "`x`"}, {NetEgress, ExecDynamic}},
      {"git", {"pull"}, {NetEgress}},
      {"git", {"fetch", "--all"}, {NetEgress}},
      {"git", {"clone", "https://x/y"}, {NetEgress}},
      {"git", {"reset", "--hard"}, {HistoryRewrite}},
      {"git", {"reset"}, {}},
      {"git", {"reset", "<(x)"}, {ExecDynamic}},
      {"git", {"rebase", "-i", "HEAD~3"}, {HistoryRewrite}},
      {"git", {"filter-branch"}, {HistoryRewrite}},
      {"git", {"filter-repo", ">(x)"}, {HistoryRewrite, ExecDynamic}},
      {"git", {"commit", "-m", "msg"}, {}},
      {"git", {"commit", "--amend", "-m", "msg"}, {HistoryRewrite}},
      {"git", {"commit", "-m", "$X"}, {ExecDynamic}},
      {"git", {"status"}, {}},
      {"git", {"-C", "x"}, {}},  // no subcommand
      {"git", {}, {}},
      {"git", {"", "push"}, {}},  // an empty word is the subcommand
  };
  expect_commands(cases);
}

// Options before the remote subcommand are skipped, "-t" together with its value: in "-t add
// show", "add" is that value and "show" is the subcommand, which asks the remote unless "-n" is
// given.
TEST(CommandsTest, GitRemote) {
  const Case cases[] = {
      {"git", {"remote", "-v"}, {}},
      {"git", {"remote"}, {}},
      {"git", {"remote", "add", "origin", "https://x"}, {GitRemoteModify}},
      {"git", {"remote", "add", "-f", "origin", "https://x"}, {GitRemoteModify, NetEgress}},
      {"git", {"remote", "add", "--fetch", "o", "u"}, {GitRemoteModify, NetEgress}},
      {"git", {"remote", "set-url", "origin", "$URL"}, {GitRemoteModify, ExecDynamic}},
      {"git", {"remote", "-v", "rm", "origin"}, {GitRemoteModify}},
      {"git", {"remote", "remove", "o"}, {GitRemoteModify}},
      {"git", {"remote", "rename", "a", "b"}, {GitRemoteModify}},
      {"git", {"remote", "set-head", "o", "-a"}, {GitRemoteModify}},
      {"git", {"remote", "set-branches", "o", "x"}, {GitRemoteModify}},
      {"git", {"remote", "-t", "add", "show", "o"}, {NetEgress}},  // -t takes "add" as its value
      {"git", {"remote", "show", "origin"}, {NetEgress}},          // asks the remote
      {"git", {"remote", "show", "-n", "origin"}, {}},
      {"git", {"remote", "", "add"}, {}},  // an empty word ends the search
  };
  expect_commands(cases);
}

// A key counts as a remote's when it begins with "remote.", even with nothing after the dot.
// Setting it or "--unset" modifies it, while "--get" or the key alone only reads it. "--file" and
// its value are skipped before the key.
TEST(CommandsTest, GitConfig) {
  const Case cases[] = {
      {"git", {"config", "remote.origin.url"}, {}},
      {"git", {"config", "remote.origin.url", "https://x"}, {GitRemoteModify}},
      {"git", {"config", "--unset", "remote.origin.url"}, {GitRemoteModify}},
      {"git", {"config", "--get", "remote.origin.url"}, {}},
      {"git", {"config", "remote.origin.url", "$(x)"}, {GitRemoteModify, ExecDynamic}},
      {"git", {"config", "user.name", "Me"}, {}},
      {"git", {"config", "--file", "remote.x", "user.name", "Me"}, {}},
      {"git", {"config", "--file=x", "remote.o.url", "u"}, {GitRemoteModify}},
      {"git", {"config", "remote.", "x"}, {GitRemoteModify}},
      {"git", {"config", "remote", "x"}, {}},
      {"git", {"config", "", "remote.o.url", "u"}, {}},
  };
  expect_commands(cases);
}

// "04755" loses its leading zero, leaving four digits whose first, "4", sets set-user-ID; "0755"
// leaves three digits and sets nothing. The empty word counts as numeric, since no character fails
// the digit test, and stripping it leaves nothing. In "go-w,u+xs" the first clause has no "+" or
// "=", and the second applies to "u" and holds "s". "-R" and the file name "s" are read as
// symbolic modes with no operator.
TEST(CommandsTest, SetUserIdModes) {
  const Case cases[] = {
      {"chmod", {"4755", "x"}, {PrivilegeEscalation}},
      {"chmod", {"04755", "x"}, {PrivilegeEscalation}},
      {"chmod", {"6755", "x"}, {PrivilegeEscalation}},
      {"chmod", {"u+s", "x"}, {PrivilegeEscalation}},
      {"chmod", {"+s", "x"}, {PrivilegeEscalation}},
      {"chmod", {"a=rws", "x"}, {PrivilegeEscalation}},
      {"chmod", {"go-w,u+xs", "x"}, {PrivilegeEscalation}},
      {"chmod", {"-R", "ug+s", "x"}, {PrivilegeEscalation}},
      {"chmod", {"755", "x"}, {}},
      {"chmod", {"2755", "x"}, {}},
      {"chmod", {"0755", "x"}, {}},
      {"chmod", {"g+s", "x"}, {}},
      {"chmod", {"o+s", "x"}, {}},
      {"chmod", {"+x", "s"}, {}},
      {"chmod", {"", "x"}, {}},
  };
  expect_commands(cases);
}

// A full path such as "/usr/bin/sudo" finds the privilege rule, and "sudoedit" does not. Words
// holding "$", backticks, "<(" or ">(" count as dynamic, while a bare "<" or plain parentheses do
// not.
TEST(CommandsTest, HelperPredicates) {
  EXPECT_EQ(program_rule("/usr/bin/sudo").command, CommandRule::kPrivilege);
  EXPECT_NE(program_rule("sudoedit").command, CommandRule::kPrivilege);
  for (const char* word : {"$X", "a`b`", "<(x)", ">(y)"}) EXPECT_TRUE(git_arg_is_dynamic(word));
  for (const char* word : {"main", "a<b", "(x)"}) EXPECT_FALSE(git_arg_is_dynamic(word));
  EXPECT_EQ(base_name("/usr/bin/env"), "env");
  // A path ending in "/" has an empty base name.
  EXPECT_EQ(base_name("dir/"), "");
}

}  // namespace
}  // namespace ostrel_core
