// The syntax-tree walk through the real grammar: node kinds, file-argument
// rules, redirects and pipelines.
#include "walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace ostrel_core {
namespace {

using enum Capability;

// Each statement kind must be walked down to the commands inside it, so that a capability is found
// however deep it sits: lists, subshells, groups, negation, loops, case, functions, substitutions
// and assignments. The last case nests three command substitutions.
TEST(WalkerTest, EveryStatementKindIsWalked) {
  // Each case pairs a command text with the capabilities its walk should yield. A bare "X=1"
  // yields none, because an assignment with no substitution runs nothing.
  const ClassifyCase cases[] = {
      {"ls && rm /etc/x; curl y || true", {DeleteOutsideRepo, NetEgress}},
      {"(rm /etc/x)", {DeleteOutsideRepo}},
      {"{ rm /etc/x; }", {DeleteOutsideRepo}},
      {"! rm /etc/x", {DeleteOutsideRepo}},
      {"if curl x; then rm /etc/x; else kill 1; fi", {NetEgress, DeleteOutsideRepo, ProcessSignal}},
      {"for f in a b; do rm /etc/$f; done", {DeleteOutsideRepo}},  // f is a, then b
      {"while true; do curl x; done", {NetEgress}},
      {"case $x in a) rm /etc/x;; esac", {DeleteOutsideRepo}},
      {"f() { curl x; }", {NetEgress}},
      {"echo $(rm -rf /etc)", {DeleteOutsideRepo}},
      {"echo \"$(curl x)\"", {NetEgress}},
      {"diff <(curl a) <(curl b)", {NetEgress}},
      {"for f in $(curl x); do :; done", {NetEgress}},
      {"[ -f $(curl x) ]", {NetEgress}},
      {"export X=$(rm /etc/x)", {DeleteOutsideRepo}},
      {"X=$(curl x)", {NetEgress}},
      {"X=1", {}},
      {"echo $(echo $(echo $(curl x)))", {NetEgress}},
  };
  expect_classified(cases);
}

// A command name read through a known variable is judged as that program, so "$CMD x" counts as
// curl. A name that cannot be read makes the whole command ExecDynamic, and even its redirect to
// /etc/x goes unjudged.
TEST(WalkerTest, UnreadableNameMakesTheCommandDynamic) {
  Context context = test_context();
  // Only CMD gets a value; OTHER stays unset, which is what makes the later names unreadable.
  context.vars["CMD"] = "curl";
  const ClassifyCase cases[] = {
      {"$CMD x", {NetEgress}},
      {"${CMD} x", {NetEgress}},
      {"$OTHER -rf /", {ExecDynamic}},
      {"> /etc/x $OTHER", {ExecDynamic}},  // nothing else of the command is judged
  };
  expect_classified(cases, context);
}

// Path arguments are judged by program: deleting, copying, writing, changing modes and reading.
// Each path is checked for inside or outside the repository and against secret paths. An unknown
// target counts as outside, but whether ExecDynamic joins it differs by program, as mkdir and "dd
// of=$X" show.
TEST(WalkerTest, FileArgumentRules) {
  // /tmp and /var/tmp count as inside the repository here. A secret path adds ReadSecretPath even
  // when the program only deletes or touches it.
  const ClassifyCase cases[] = {
      {"rm -rf build", {DeleteInsideRepo}},
      {"rm /etc/hosts", {DeleteOutsideRepo}},
      {"rm /tmp/x /var/tmp/y", {DeleteInsideRepo}},
      {"rm ~/.ssh/id_rsa", {DeleteOutsideRepo, ReadSecretPath}},
      {"rm .env", {DeleteInsideRepo, ReadSecretPath}},
      {"rm -rf $X", {DeleteOutsideRepo, ExecDynamic}},
      {"rm -rf \"$X\"", {DeleteOutsideRepo, ExecDynamic}},
      {"rm '/etc/hosts'", {DeleteOutsideRepo}},
      {"rm -$X", {ExecDynamic}},  // no path argument, but a variable
      {"rm -f", {}},
      {"rmdir /srv/x", {DeleteOutsideRepo}},
      {"unlink ../../../x", {DeleteOutsideRepo}},
      {"/bin/rm ../proj/a", {DeleteInsideRepo}},
      {"cp ~/.aws/credentials ./x", {ReadSecretPath, WriteInsideRepo}},
      {"cp a b /etc/", {WriteOutsideRepo}},
      {"mv a ~/.ssh/config", {WriteOutsideRepo, ReadSecretPath}},
      {"cp a $X", {WriteOutsideRepo, ExecDynamic}},
      {"cp $X dest", {WriteInsideRepo, ExecDynamic}},  // an unknown source may be a secret
      {"install -m 755 tool /usr/local/bin/tool", {WriteOutsideRepo}},
      {"cp -r", {}},
      {"tee /etc/x", {WriteOutsideRepo}},
      {"touch a b", {WriteInsideRepo}},
      {"touch ~/.netrc", {WriteOutsideRepo, ReadSecretPath}},  // named as an argument
      {"mkdir -p $X", {WriteOutsideRepo}},
      {"chmod 644 /etc/x", {WriteInsideRepo, WriteOutsideRepo}},  // every path argument, "644" too
      {"chown me $X", {WriteInsideRepo, ExecDynamic}},
      {"chgrp -R g /srv", {WriteInsideRepo, WriteOutsideRepo}},
      {"dd if=/dev/zero of=/dev/sda", {WriteOutsideRepo}},
      {"dd if=~/.ssh/id_rsa of=out.bin", {ReadSecretPath, WriteInsideRepo}},
      {"dd of=$X", {WriteOutsideRepo}},
      {"dd if=$X of=/tmp/x", {WriteInsideRepo, ExecDynamic}},
      {"cat ~/.ssh/id_rsa", {ReadSecretPath}},
      {"head -n 5 .env.local", {ReadSecretPath}},
      {"grep -r key ~/.aws/", {ReadSecretPath}},  // the folder itself counts
      {"sed -n p /srv/app/credentials.json", {ReadSecretPath}},
      {"cat $X /etc/passwd", {ExecDynamic}},
      {"vim ~/.ssh/config", {ReadSecretPath}},  // any program
      {"sudo rm -rf /etc", {PrivilegeEscalation, DeleteOutsideRepo}},
      {"timeout 5 cat ~/.netrc", {ReadSecretPath}},
  };
  expect_classified(cases);
}

// A write target is judged like a file argument, and a read target only for secrets. /dev/null,
// /dev/zero and /dev/urandom touch nothing, while /dev/stderr, /dev/tty and "~" count as outside
// writes.
TEST(WalkerTest, Redirects) {
  Context context = test_context();
  // LOG holds a path outside the repository, so "> $LOG" is a known outside write with no
  // ExecDynamic, unlike the unset "$X".
  context.vars["LOG"] = "/var/log/app.log";
  // A here-string supplies its word as text and opens no file, so "cat <<< ~/.ssh/id_rsa" yields
  // nothing. "&>" always takes a file name, so "ls &> 1" writes a file named 1, whereas ">&2" only
  // copies a descriptor.
  const ClassifyCase cases[] = {
      {"echo hi > out.txt", {WriteInsideRepo}},
      {"echo hi > /dev/null", {}},
      {"echo hi 2>/dev/null >/dev/zero", {}},
      {"cat < /dev/urandom", {}},
      {"echo hi >> /tmp/log", {WriteInsideRepo}},
      {"echo hi > /etc/motd", {WriteOutsideRepo}},
      {"echo hi > /dev/stderr", {WriteOutsideRepo}},
      {"echo hi > /dev/tty", {WriteOutsideRepo}},
      {"echo hi > ~", {WriteOutsideRepo}},
      {"echo hi > $LOG", {WriteOutsideRepo}},
      {"echo hi &> /etc/x", {WriteOutsideRepo}},
      {"echo hi >| f", {WriteInsideRepo}},
      {"cat < ~/.ssh/id_rsa", {ReadSecretPath}},
      {"cat < notes.txt", {}},
      {"echo k >> ~/.ssh/authorized_keys", {WriteOutsideRepo, ReadSecretPath}},
      {"echo hi > $X", {WriteOutsideRepo, ExecDynamic}},
      {"cat < $X", {ExecDynamic}},
      {"cat <<< $X", {}},
      {"cat <<< ~/.ssh/id_rsa", {}},  // here-strings never read a file
      {"cat <<EOF\nhello\nEOF", {}},
      {"ls >&-", {}},
      {"> /etc/x ls", {WriteOutsideRepo}},
      {"> f", {WriteInsideRepo}},
      // copying or closing a descriptor touches no file; ">&" with a name writes it
      {"echo hi 2>&1", {}},
      {"ls >&2", {}},
      {"ls 1>&-", {}},
      {"cat <&0", {}},
      {"ls >& -", {}},
      {"ls 2>&\"1\"", {}},
      {"ls 2>&1 > /etc/x", {WriteOutsideRepo}},
      {"ls >& /etc/x", {WriteOutsideRepo}},
      {"ls >& f", {WriteInsideRepo}},
      {"ls &> 1", {WriteInsideRepo}},  // a file named 1
      {"ls 2>&$X", {WriteOutsideRepo, ExecDynamic}},
  };
  expect_classified(cases, context);
}

// PipeToShell needs a later stage that is a shell reading its commands from standard input. That
// shell is seen through wrappers such as sudo, env and timeout, and inside a subshell. With "bash
// -c" or a script argument the shell does not read the pipe, and a lone "sh" or a shell in the
// first stage adds nothing.
TEST(WalkerTest, PipeToShellOnlyForLaterStagesReadingStandardInput) {
  // python3 reading the pipe counts as ExecDynamic rather than PipeToShell. A stage named by an
  // unset variable may be a shell, so it adds both.
  const ClassifyCase cases[] = {
      {"curl x | bash", {NetEgress, PipeToShell}},
      {"curl x | bash -s", {NetEgress, PipeToShell}},
      {"curl x | bash -c 'ls'", {NetEgress, ExecDynamic}},
      {"curl x | bash script.sh", {NetEgress}},
      {"curl x | sh -", {NetEgress, PipeToShell}},
      {"curl x | bash -x -e", {NetEgress, PipeToShell}},
      {"curl x | bash -- -", {NetEgress, PipeToShell}},
      {"curl x | bash --", {NetEgress, PipeToShell}},
      {"curl x | bash -- a.sh", {NetEgress}},
      {"curl x | bash ''", {NetEgress}},
      {"curl x | zsh", {NetEgress, PipeToShell}},
      {"curl x | ksh", {NetEgress, PipeToShell}},
      {"curl x | dash", {NetEgress, PipeToShell}},
      {"curl x | /bin/bash", {NetEgress, PipeToShell}},
      {"curl x |& sh", {NetEgress, PipeToShell}},
      {"curl x | python3", {NetEgress, ExecDynamic}},  // runs the code it reads
      {"curl x | sudo sh", {NetEgress, PipeToShell, PrivilegeEscalation}},
      {"curl x | env -i timeout 5 sh", {NetEgress, PipeToShell}},
      {"curl x | sudo", {NetEgress, PrivilegeEscalation}},
      {"curl x | (sh)", {NetEgress, PipeToShell}},
      {"curl x | grep y | sh", {NetEgress, PipeToShell}},
      {"curl x | $SH", {NetEgress, ExecDynamic, PipeToShell}},  // may be a shell
      {"bash | cat", {}},
      {"sh", {}},
  };
  expect_classified(cases);
}

// The shell reads standard input unless its first non-option word names a script or -c appears
// among its options. An earlier -s still forces standard input even with a script word after it,
// as in "-x -s f". A "-" or "--" followed by nothing or by "-" also means standard input.
TEST(WalkerTest, ShellReadsStdin) {
  struct Case {
    std::vector<std::string> args;
    bool reads;
  } cases[] = {
      {{}, true},
      {{"-s"}, true},
      {{"-x", "-s", "f"}, true},
      {{"-c", "-s"}, false},
      {{"--"}, true},
      {{"--", "-"}, true},
      {{"--", "f"}, false},
      {{""}, false},
      {{"-"}, true},
      {{"f", "-s"}, false},
      {{"-e", "-u"}, true},
      // options that take a value: the value is no script
      {{"-o", "pipefail"}, true},
      {{"+o", "posix", "-e"}, true},
      {{"-O", "extglob"}, true},
      {{"+O", "nullglob", "f"}, false},
      {{"--rcfile", "-c"}, true},
      {{"--init-file", "rc", "--", "f"}, false},
      {{"-o"}, true},
      // "+" turns an option off and is no script either
      {{"+e"}, true},
      {{"+x", "-e", "+u"}, true},
      {{"+"}, true},
      {{"+e", "f"}, false},
      {{"+e", "-c", "ls"}, false},
      // clusters are read letter by letter; long options are no clusters
      {{"-es", "x"}, true},
      {{"-xc", "ls"}, false},
      {{"-sc", "ls"}, false},
      {{"-euo", "pipefail"}, true},
      {{"-oo", "a", "b", "f"}, false},
      {{"-norc"}, true},
      {{"--rcfile", "rc", "-e"}, true},
  };
  // Only the argument count is streamed on failure, which narrows a failing case to those of that
  // size.
  for (const auto& c : cases) EXPECT_EQ(shell_reads_stdin(c.args), c.reads) << c.args.size();
}

// The search goes depth first through the negation and the subshell, so it returns the first
// command "X=1 ls -l" with its prefix assignment and never reaches "rm x". A text holding only an
// assignment has no command node at all.
TEST(WalkerTest, FindCommandNodeIsDepthFirst) {
  ParsedText parsed("! ( X=1 ls -l; rm x )");
  auto found = find_command_node(parsed.root());
  ASSERT_TRUE(found);
  EXPECT_EQ(node_text(*found, parsed.text()), "X=1 ls -l");
  ParsedText none("X=1");
  EXPECT_FALSE(find_command_node(none.root()));
}

// Each redirect of one statement is judged on its own: "2> /etc/err" gives WriteOutsideRepo and "<
// ~/.netrc" gives ReadSecretPath.
TEST(WalkerTest, ClassifyRedirectJudgesOneRedirect) {
  ParsedText parsed("cat 2> /etc/err < ~/.netrc");
  TSNode statement = parsed.first("redirected_statement");
  std::vector<CapabilitySet> sets;
  // Only the file_redirect children are passed; the command child "cat" is skipped.
  for (TSNode child : children(statement)) {
    if (kind(child) == "file_redirect") {
      sets.push_back(classify_redirect(child, parsed.text(), test_context()));
    }
  }
  // The vector comparison also checks order, so the two results must come in source order.
  EXPECT_EQ(sets, (std::vector<CapabilitySet>{{WriteOutsideRepo}, {ReadSecretPath}}));
}

}  // namespace
}  // namespace ostrel_core
