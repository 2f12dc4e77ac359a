// Wrapper unwrapping: which word each wrapper runs, nesting to any depth.
#include "wrappers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel_core {
namespace {

// One table row: words[0] is the name given to unwrap_command and the rest are its arguments,
// followed by the expected wrappers as written, the expected command (nullopt when none runs) and
// the expected words after that command.
struct Case {
  std::vector<std::string> words;  // the name, then its arguments
  std::vector<std::string> wrappers;
  std::optional<std::string> command;
  std::vector<std::string> args;
};

// Brackets each word so that empty words and words with spaces stay visible in a failure message,
// e.g. {"sudo", "", "x"} gives "[sudo] [] [x] ".
std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += "[" + w + "] ";
  return line;
}

// Every case needs at least one word, since words[0] is read as the name. The views returned in u
// point into c.words, so they are copied into strings before c goes out of scope.
void expect_unwrapped(std::span<const Case> cases) {
  for (const Case& c : cases) {
    // The span is taken over c.words itself, not a copy, so the string_views in u stay valid for
    // the rest of the loop body.
    std::span<const std::string> args(c.words.begin() + 1, c.words.end());
    UnwrappedCommand u = unwrap_command(c.words[0], args);
    std::vector<std::string> wrappers(u.wrappers.begin(), u.wrappers.end());
    std::optional<std::string> command;
    if (u.command) command = std::string(*u.command);
    std::vector<std::string> rest(u.args.begin(), u.args.end());
    EXPECT_EQ(wrappers, c.wrappers) << joined(c.words);
    EXPECT_EQ(command, c.command) << joined(c.words);
    EXPECT_EQ(rest, c.args) << joined(c.words);
  }
}

// Only sudo's -u, -g and -C take a value, and only sudo skips NAME=VALUE words; "=x" has no name,
// so it counts as the command. An empty word is still a command, and a path such as /usr/bin/sudo
// is kept as written in wrappers.
TEST(WrappersTest, PrivilegeWrappers) {
  const Case cases[] = {
      {{"sudo", "rm", "-rf", "dir"}, {"sudo"}, "rm", {"-rf", "dir"}},
      {{"sudo", "-u", "bob", "cat", "f"}, {"sudo"}, "cat", {"f"}},
      {{"sudo", "-E", "-g", "wheel", "-C", "3", "id"}, {"sudo"}, "id", {}},
      {{"sudo", "NAME=1", "make"}, {"sudo"}, "make", {}},
      {{"sudo", "=x", "y"}, {"sudo"}, "=x", {"y"}},  // not an assignment
      {{"sudo", "--", "ls"}, {"sudo"}, "ls", {}},
      {{"sudo", "--"}, {"sudo"}, std::nullopt, {}},
      {{"sudo"}, {"sudo"}, std::nullopt, {}},
      {{"sudo", "-l"}, {"sudo"}, std::nullopt, {}},
      {{"sudo", "", "x"}, {"sudo"}, "", {"x"}},
      {{"/usr/bin/sudo", "ls"}, {"/usr/bin/sudo"}, "ls", {}},
      {{"su", "-", "root"}, {"su"}, "root", {}},
      {{"doas", "-u", "bob", "x"}, {"doas"}, "bob", {"x"}},  // only sudo's -u takes a value
      {{"doas", "NAME=1", "x"}, {"doas"}, "NAME=1", {"x"}},  // only sudo takes assignments
      {{"pkexec", "--user", "x"}, {"pkexec"}, "x", {}},
  };
  expect_unwrapped(cases);
}

// timeout's first operand is the duration, so "timeout -k 1 5" leaves no command. A word that
// wraps nothing, such as make, gives an empty wrappers list and is itself the command.
TEST(WrappersTest, OtherWrappers) {
  const Case cases[] = {
      {{"env", "A=1", "B=2", "python", "s.py"}, {"env"}, "python", {"s.py"}},
      {{"env", "-i", "-u", "PATH", "ls"}, {"env"}, "ls", {}},
      {{"env", "--unset", "X", "--", "rm", "f"}, {"env"}, "rm", {"f"}},
      {{"env", "", "x"}, {"env"}, "", {"x"}},
      {{"env", "A=1"}, {"env"}, std::nullopt, {}},
      {{"nice", "-n", "10", "make"}, {"nice"}, "make", {}},
      {{"nice", "--adjustment", "5", "make"}, {"nice"}, "make", {}},
      {{"nice", "--adjustment=5", "make"}, {"nice"}, "make", {}},
      {{"nohup", "/opt/app/run", "-d"}, {"nohup"}, "/opt/app/run", {"-d"}},
      {{"time", "-p", "ls"}, {"time"}, "ls", {}},
      {{"command", "-v", "ls"}, {"command"}, "ls", {}},
      {{"builtin", "cd"}, {"builtin"}, "cd", {}},
      {{"setsid", "", "x"}, {"setsid"}, "", {"x"}},
      {{"timeout", "10", "curl", "x"}, {"timeout"}, "curl", {"x"}},
      {{"timeout", "-s", "KILL", "5", "rm", "f"}, {"timeout"}, "rm", {"f"}},
      {{"timeout", "--signal=KILL", "5", "rm"}, {"timeout"}, "rm", {}},
      {{"timeout", "-k", "1", "5"}, {"timeout"}, std::nullopt, {}},
      {{"ionice", "-c", "3", "tar", "x"}, {"ionice"}, "tar", {"x"}},
      {{"ionice", "--classdata", "7", "ls"}, {"ionice"}, "ls", {}},
      {{"strace", "-o", "out.txt", "ls"}, {"strace"}, "ls", {}},
      {{"ltrace", "-f", "1", "-e", "malloc", "x"}, {"ltrace"}, "x", {}},
      {{"make", "all"}, {}, "make", {"all"}},
  };
  expect_unwrapped(cases);
}

// exec's -a takes the next word even inside a cluster (-cla name), and flock's first operand is
// the lock file, so the word after it is the command even when it starts with a dash. A lone
// operand (flock 9, chroot /srv) leaves no command. The last case chains three wrappers, each with
// its own option syntax.
TEST(WrappersTest, WrappersReadWithTheirOptionValues) {
  const Case cases[] = {
      {{"exec", "-a", "rm", "ls", "x"}, {"exec"}, "ls", {"x"}},
      {{"exec", "-cla", "name", "rm", "x"}, {"exec"}, "rm", {"x"}},
      {{"exec", "-aname", "--", "rm"}, {"exec"}, "rm", {}},
      {{"exec"}, {"exec"}, std::nullopt, {}},
      {{"stdbuf", "-o", "L", "rm", "x"}, {"stdbuf"}, "rm", {"x"}},
      {{"stdbuf", "-oL", "--error", "0", "rm"}, {"stdbuf"}, "rm", {}},
      {{"flock", "-w", "5", "-E", "1", "/tmp/lk", "rm", "x"}, {"flock"}, "rm", {"x"}},
      {{"flock", "--timeout", "5", "lk", "-x"}, {"flock"}, "-x", {}},  // the word after the file
      {{"flock", "9"}, {"flock"}, std::nullopt, {}},
      {{"busybox", "rm", "-rf", "x"}, {"busybox"}, "rm", {"-rf", "x"}},
      {{"chroot", "--userspec", "u:g", "/srv", "sh", "x"}, {"chroot"}, "sh", {"x"}},
      {{"chroot", "/srv"}, {"chroot"}, std::nullopt, {}},
      {{"sudo", "stdbuf", "-oL", "exec", "rm"}, {"sudo", "stdbuf", "exec"}, "rm", {}},
  };
  expect_unwrapped(cases);
}

// Each of these words runs a command text, so runs_text must be set and command left empty; "sudo
// su -c ls" shows that the flag follows the last wrapper through nesting.
TEST(WrappersTest, WrappersRunningACommandTextRunNoCommand) {
  const std::vector<std::string> texts[] = {
      {"su", "-c", "rm -rf ~", "root"},
      {"su", "root", "-lc", "ls"},
      {"su", "-cls"},
      {"su", "--comm=ls"},
      {"su", "--session-command", "ls"},
      {"flock", "-n", "/tmp/lk", "-c", "ls"},
      {"flock", "lk", "--command", "ls"},
      {"watch", "-n", "1", "ls"},
      {"watch", "-d", "-x", "ls", "-l"},
      {"sudo", "su", "-c", "ls"},
  };
  for (const std::vector<std::string>& words : texts) {
    // subspan(1) drops the name, which is passed on its own as the first argument.
    UnwrappedCommand u = unwrap_command(words[0], std::span(words).subspan(1));
    EXPECT_TRUE(u.runs_text) << joined(words);
    EXPECT_FALSE(u.command) << joined(words);
  }
  // These only check that runs_text stays false: su without -c, watch with no words, and flock
  // whose word after the lock file is a program.
  const std::vector<std::string> plain[] = {
      {"su", "-", "root"}, {"su", "-s", "/bin/sh", "-l"}, {"watch"}, {"flock", "lk", "ls"}};
  for (const std::vector<std::string>& words : plain) {
    EXPECT_FALSE(unwrap_command(words[0], std::span(words).subspan(1)).runs_text) << joined(words);
  }
}

// A wrapper's own options and values are consumed before the next word is tried as another
// wrapper. The wrappers list keeps their order, and "sudo sudo sudo" ends with three wrappers and
// no command.
TEST(WrappersTest, NestToAnyDepth) {
  const Case cases[] = {
      {{"sudo", "env", "NAME=1", "nice", "-n", "5", "rm", "f"},
       {"sudo", "env", "nice"},
       "rm",
       {"f"}},
      {{"timeout", "5", "sudo", "-u", "x", "nohup", "time", "env", "ls", "-l"},
       {"timeout", "sudo", "nohup", "time", "env"},
       "ls",
       {"-l"}},
      {{"sudo", "sudo", "sudo"}, {"sudo", "sudo", "sudo"}, std::nullopt, {}},
  };
  expect_unwrapped(cases);
}

}  // namespace
}  // namespace ostrel_core
