// Command parts: simple variable expansion, the argument reading rules, and
// command names read exactly as bash reads them.
#include "command_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace ostrel_core {
namespace {

// Each case gives a text and what it expands to, or nothing when some "$" cannot be expanded;
// "/home/u" is the home that test_context supplies, and X is the only variable set, so "$Y" makes
// the whole text fail rather than staying as written.
TEST(CommandPartsTest, ExpandSimpleVars) {
  Context context = test_context();
  context.vars["X"] = "ex";
  struct Case {
    std::string text;
    std::optional<std::string> expanded;
  } cases[] = {
      {"plain", "plain"},
      {"$HOME/x", "/home/u/x"},
      {"${HOME}/x", "/home/u/x"},
      {"a$X.b", "aex.b"},
      {"${X}y", "exy"},
      {"a\\$X", "a$X"},  // an escaped dollar is literal
      {"a\\\\b", "a\\b"},
      {"end\\", "end"},  // a backslash at the very end is dropped
      {"~/x", "~/x"},    // no tilde expansion here
      {"$", std::nullopt},
      {"$1", std::nullopt},
      {"$?", std::nullopt},
      {"$(ls)", std::nullopt},
      {"${X:-d}", std::nullopt},
      {"${X", std::nullopt},
      {"${}", std::nullopt},
      {"$Y", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_simple_vars(c.text, context), c.expanded) << c.text;
  // A fresh test_context sets no variables, so the result rests only on the context passed in.
  EXPECT_EQ(expand_simple_vars("$X", test_context()), std::nullopt);  // no vars at all
}

// Unlike expand_simple_vars, a heredoc body keeps a "$" that starts no name ("$ ", "5$ " and "$/"
// pass through). A backslash is removed only before "$", "`", "\" or a newline, so "\b" and "\""
// keep theirs.
TEST(CommandPartsTest, TextsFedToStandardInputAreExpandedAsBashExpandsThem) {
  Context context = test_context();
  context.vars["X"] = "ex";
  struct Case {
    std::string text;
    std::optional<std::string> expanded;
  } bodies[] = {
      {"a\\b \\$X \\` \\\\ \\\"q\\\" $X ${X}\n", "a\\b $X ` \\ \\\"q\\\" ex ex\n"},
      {"joined \\\nline $ 5$ $/", "joined line $ 5$ $/"},
      {"$Y", std::nullopt},
      {"$1 $?", std::nullopt},
      {"$(ls)", std::nullopt},
      {"`ls`", std::nullopt},
  };
  for (const auto& c : bodies) {
    EXPECT_EQ(expand_heredoc_body(c.text, context), c.expanded) << c.text;
  }
  // Each command is parsed whole, and the word is the first named child of its here-string
  // redirect. The expected texts show quotes removed and a leading "~" expanded, while "$'x'" and
  // an unknown "$Y" give nothing.
  struct WordCase {
    std::string command;
    std::optional<std::string> text;
  } words[] = {
      {"cat <<< 'a $X \\'", "a $X \\"},
      {"cat <<< \"a \\'$X\\\" \\$\"", "a \\'ex\" $"},  // "\" stays before "'"
      {"cat <<< a\\ {b,c}*", "a {b,c}*"},              // no braces or globs expanded
      {"cat <<< ~/x", "/home/u/x"},
      {"cat <<< \"$Y\"", std::nullopt},
      {"cat <<< $'x'", std::nullopt},
  };
  for (const auto& c : words) {
    ParsedText parsed(c.command);
    TSNode word = ts_node_named_child(parsed.first("herestring_redirect"), 0);
    EXPECT_EQ(read_herestring_text(word, parsed.text(), context), c.text) << c.command;
  }
}

// The ParsedText is local to this function, so callers read only name, args and unjudged_words,
// never the nodes in arg_sources.
CommandParts parts_of(const std::string& command, const Context& context = test_context()) {
  ParsedText parsed(command);
  TSNode node = parsed.first("command");
  EXPECT_FALSE(ts_node_is_null(node)) << command;
  return extract_command_parts(node, parsed.text(), context);
}

struct PartsCase {
  std::string command;
  std::optional<std::string> name;
  std::vector<std::string> args;
};

void expect_parts(std::span<const PartsCase> cases, const Context& context = test_context()) {
  for (const PartsCase& c : cases) {
    CommandParts parts = parts_of(c.command, context);
    EXPECT_EQ(parts.name, c.name) << c.command;
    EXPECT_EQ(parts.args, c.args) << c.command;
  }
}

TEST(CommandPartsTest, ArgumentsAreExpandedWherePossibleElseKeptAsWritten) {
  Context context = test_context();
  context.vars["V"] = "vee";
  // Words that cannot be expanded stay as written, quotes included: "\"c $W\"" keeps its quotes
  // while "\"b $V\"" loses them. Redirect words are not arguments. An escaped or quoted leading
  // "~" comes out with a "./" prefix, as in "./~/f".
  const PartsCase cases[] = {
      {"ls -la ~ ~/src ~bob", "ls", {"-la", "/home/u", "/home/u/src", "~bob"}},
      {"echo $HOME ${HOME} $V $W ${V:-x} ${#V}",
       "echo",
       {"/home/u", "/home/u", "vee", "$W", "${V:-x}", "${#V}"}},
      {"echo a$V b$W", "echo", {"avee", "b$W"}},
      {"echo 'a $V' \"b $V\" \"c $W\" \"\"", "echo", {"a $V", "b vee", "\"c $W\"", ""}},
      {"echo $(date) <(ls) 42", "echo", {"$(date)", "<(ls)", "42"}},
      {"cat <<< hi > out", "cat", {}},
      {"bash 0< <(curl x)", "bash", {}},  // the 0 is the redirect's descriptor
      {"echo 0 > f", "echo", {"0"}},
      {"echo \\/a \"/\"b '/'c /d\"e\" \\~/f \"~\" ~/.ss\"h\" a$'x'",
       "echo",
       {"/a", "/b", "/c", "/de", "./~/f", "./~", "/home/u/.ssh", "a$'x'"}},
  };
  expect_parts(cases, context);
}

// Inside double quotes a backslash is removed only before "$", "`", "\", "\"" and a newline (which
// vanishes with it), so "\.." and "a\b" keep it. The second case shows the same for the name
// "r\m", and shows that a quoted "\~" gets no "./" prefix.
TEST(CommandPartsTest, BackslashesBetweenDoubleQuotesEscapeOnlyWhatBashEscapes) {
  const PartsCase cases[] = {
      {"echo \"\\..\" \"a\\b\" \"\\$HOME\" \"\\\\\" \"\\\"\" \"x\\\ny\" \"\\`\"",
       "echo",
       {"\\..", "a\\b", "$HOME", "\\", "\"", "xy", "`"}},
      {"\"r\\m\" \"\\~/x\" > \"\\.\"", "r\\m", {"\\~/x"}},
  };
  expect_parts(cases);
}

// Each word that brace expansion makes is expanded on its own, so "{~,\~}/a" gives the home path
// and "./~/a". In "{{1..2,z}}" only the inner comma list expands, leaving "{1..2}" and "{z}".
TEST(CommandPartsTest, ArgumentsAreBraceExpandedAsBashExpandsThem) {
  const PartsCase cases[] = {
      {"git push -{f,} origin", "git", {"push", "-f", "-", "origin"}},
      {"sudo {rm,x} {~,\\~}/a", "sudo", {"rm", "x", "/home/u/a", "./~/a"}},
      {"echo {{1..2,z}} '{a,b}' \"{a,b}\" \\{a,b\\} {} a{b",
       "echo",
       {"{1..2}", "{z}", "{a,b}", "{a,b}", "{a,b}", "{}", "a{b"}},
      {"echo {1..300}", "echo", {"{1..300}"}},  // too many words: kept whole
  };
  expect_parts(cases);
  // Two words stay within the limit and 300 exceed it, so kMaxBraceWords is at least 2 and below
  // 300.
  EXPECT_FALSE(parts_of("echo {a,b}").unjudged_words);
  EXPECT_TRUE(parts_of("echo {1..300}").unjudged_words);
}

TEST(CommandPartsTest, PatternsKeepWhatWasQuoted) {
  Context context = test_context();
  // V holds braces, and the last case of the second line shows that a variable's value is not
  // brace-expanded: its braces and comma come out quoted. Text from double quotes comes out
  // escaped, as "$HOME" gives "\/home\/u".
  context.vars["V"] = "{a,b}";
  struct Case {
    std::string command;
    std::vector<std::string> patterns;
  } cases[] = {
      // unquoted braces are expanded, and what is left of them is quoted
      {"rm {a,b} '{a,b}' \\{a,b} \"x{\"a,b}", {"a", "b", "\\{a\\,b\\}", "\\{a,b}", "x\\{a,b}"}},
      {"rm x{1..3} \"$HOME\"/x{1..3} $V",
       {"x1", "x2", "x3", "\\/home\\/u/x1", "\\/home\\/u/x2", "\\/home\\/u/x3", "\\{a\\,b\\}"}},
      {"rm {{1..3,z}} a{b", {"\\{1..3\\}", "\\{z\\}", "a{b"}},
      {"rm ~ ~/x \"~\"/x ~\"/x\" \\~/x", {"~", "~/x", "\\~/x", "~\\/x", "\\~/x"}},
      {"rm .* '.*' '$X' $X \"$X\" `x` <(a $X)",
       {".*", ".\\*", "\\$X", "$X", "\"$X\"", "`x`", "<(a \\$X)"}},
  };
  for (const Case& c : cases) {
    ParsedText parsed(c.command);
    CommandParts parts = extract_command_parts(parsed.first("command"), parsed.text(), context);
    EXPECT_EQ(argument_patterns(parts.arg_sources, parsed.text(), context), c.patterns)
        << c.command;
    // Each argument keeps one source, so the patterns line up with args word for word.
    EXPECT_EQ(parts.arg_sources.size(), parts.args.size()) << c.command;
  }
}

// A name is read only when it is exact: quotes and backslashes are removed and known variables
// resolved. Any substitution, ANSI-C string, unknown variable or unquoted glob leaves it absent,
// and in each such case no arguments are expected either.
TEST(CommandPartsTest, NameIsReadAsBashReadsIt) {
  Context context = test_context();
  context.vars["TOOL"] = "/usr/bin/curl";
  const PartsCase cases[] = {
      {"'rm' -rf /", "rm", {"-rf", "/"}},
      {"\"curl\" x", "curl", {"x"}},
      {"r\\m x", "rm", {"x"}},
      {"\"r\"m x", "rm", {"x"}},
      {"/usr/bin/'rm' x", "/usr/bin/rm", {"x"}},
      {"$HOME/bin/tool x", "/home/u/bin/tool", {"x"}},
      {"\"$HOME/bin/tool\"", "/home/u/bin/tool", {}},
      {"$TOOL -s", "/usr/bin/curl", {"-s"}},
      {"${TOOL} -s", "/usr/bin/curl", {"-s"}},
      {"$UNKNOWN x", std::nullopt, {}},
      {"${TOOL:-x} y", std::nullopt, {}},
      {"$'rm' x", std::nullopt, {}},
      {"\"$(echo rm)\" x", std::nullopt, {}},
      {"$(echo rm) x", std::nullopt, {}},
      {"`echo rm` x", std::nullopt, {}},
      {"r$(echo m) x", std::nullopt, {}},
      {"\"$UNKNOWN\" x", std::nullopt, {}},
      {"/bin/r? x", std::nullopt, {}},
      {"/bin/r* x", std::nullopt, {}},
      {"/bin/r[m] x", std::nullopt, {}},
  };
  expect_parts(cases, context);
}

TEST(CommandPartsTest, AssignmentsBeforeTheNameAreNotArguments) {
  // Assignments drop out even after a leading redirect or when they hold a substitution. A wrapper
  // such as timeout keeps the command it runs among its own arguments.
  const PartsCase cases[] = {
      {"X=1 timeout 5 rm -rf ~", "timeout", {"5", "rm", "-rf", "/home/u"}},
      {"GIT_DIR=x A=$(b) git push -f", "git", {"push", "-f"}},
      {"> out X=1 make", "make", {}},
  };
  expect_parts(cases);
}

TEST(CommandPartsTest, AttachedWordsFollowTheCommandsOwnWords) {
  ParsedText parsed("rm -f > /dev/null a 'b c'");
  TSNode redirect = parsed.first("file_redirect");
  // The grammar hangs "a" and "'b c'" on the redirect as its second and third named children; the
  // redirect's target "/dev/null" is not among the expected arguments.
  std::vector<TSNode> attached = {ts_node_named_child(redirect, 1),
                                  ts_node_named_child(redirect, 2)};
  CommandParts parts =
      extract_command_parts(parsed.first("command"), parsed.text(), test_context(), attached);
  EXPECT_EQ(parts.name, "rm");
  EXPECT_EQ(parts.args, (std::vector<std::string>{"-f", "a", "b c"}));
}

}  // namespace
}  // namespace ostrel_core
