// End-to-end tests of the ostrel-classify program: both output forms, the
// context defaults and bad options. The command texts are only classified.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The process environment, copied by `environment_with_home` into each spawned program.
extern char** environ;

namespace {

// `status` holds the exit code, or 128 plus the signal number for a killed program, and stays -1
// until `run_tool` sets it.
struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Every field has a default, so tests name only what they change; `cwd` "/" makes "/" the project
// when no `--repo-root` is given.
struct RunOptions {
  std::vector<std::string> args = {};
  std::string input = "";
  std::optional<std::string> home = std::nullopt;  // nothing: HOME removed from the environment
  std::string cwd = "/";
};

// Every inherited entry starting with "HOME=" is dropped and at most one is added back. An empty
// `home` leaves the program with no HOME at all, and a given one replaces the inherited value
// rather than sitting beside it.
std::vector<std::string> environment_with_home(const std::optional<std::string>& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  }
  if (home) env.push_back("HOME=" + *home);
  return env;
}

// The pointers point into the strings of `texts`, so `texts` must outlive the result and must not
// change. The trailing `nullptr` ends the array as `posix_spawn` requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Feeds the input and collects both outputs until the program closes them.
void exchange(int in, int out, int err, const std::string& input, ToolRun& run) {
  // The whole input is written before anything is read, so it must fit the pipe buffer; otherwise
  // this write and the program's own output could block each other.
  ssize_t written = write(in, input.data(), input.size());  // small: fits the pipe
  EXPECT_EQ(written, static_cast<ssize_t>(input.size()));
  // Closing the write end gives the program end of input on stdin.
  close(in);
  // Both outputs are polled together, so neither pipe fills up and stalls the program while the
  // other is being read.
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  // The loop ends once both pipes are closed, or when `poll` times out after 60 seconds or fails;
  // what was read by then is kept.
  while (open_count > 0 && poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is accepted too, since a pipe whose writer exited may report only hang-up; the
      // read then returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // A read of 0 (end of file) or -1 (error) retires the pipe; `poll` ignores an fd of -1, so
        // the slot can stay in the array.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

ToolRun run_tool(RunOptions options) {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions run in the child. The closes that follow drop the parent's ends it inherited, so
  // its stdin reaches end of file once the parent closes `in[1]`.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {in[1], out[0], err[0]}) posix_spawn_file_actions_addclose(&actions, fd);
  // The `_np` call is a non-portable extension; it changes the child's working directory before
  // exec, which is how the defaults test puts the program in /usr.
  posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  // `argv[0]` is also the path given to `posix_spawn`, which does not search PATH.
  std::vector<std::string> argv = {OSTREL_CLASSIFY_BINARY};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = environment_with_home(options.home);
  pid_t pid;
  // The temporary vectors from `pointers` live until the end of this full expression, long enough
  // for `posix_spawn` to copy them.
  int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                            pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the child's ends; while it still holds `out[1]` or
  // `err[1]`, no read would ever see end of file.
  for (int fd : {in[0], out[1], err[1]}) close(fd);
  ToolRun run;
  EXPECT_EQ(spawned, 0);
  exchange(in[1], out[0], err[0], options.input, run);
  int status = 0;
  waitpid(pid, &status, 0);
  // Follows the shell's convention, so a program killed by signal 9 reports 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Each line is returned without its newline, and text after the last newline is reported as a
// failure. An empty output gives no lines and passes.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  // On success `start` sits just past the final newline, which equals the size only when the text
  // ends with one.
  EXPECT_EQ(start, text.size()) << "output does not end with a newline";
  return out;
}

// One output line per command argument in argument order: "(none)" when nothing applies, otherwise
// the capabilities joined by ", ".
TEST(OstrelClassifyTest, PrintsOneLinePerCommandInDeclarationOrder) {
  ToolRun run = run_tool({.args = {"--repo-root", "/p/proj", "--home", "/home/u", "ls",
                                   "curl x | sh", "cat ~/.ssh/id_rsa > /etc/k", "echo ("}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{"(none)", "net-egress, pipe-to-shell",
                                      "write-outside-repo, read-secret-path", "exec-dynamic"}));
  EXPECT_EQ(run.err, "");
}

TEST(OstrelClassifyTest, ContextDefaultsAndOptions) {
  // The project defaults to the current directory: /usr here, not a scratch path.
  ToolRun defaults = run_tool({.args = {"rm -rf sub", "rm -rf ../etc/x", "cat ~/.netrc"},
                               .home = "/home/t",
                               .cwd = "/usr"});
  // With /usr as the project, "sub" resolves to /usr/sub inside it, "../etc/x" to /etc/x outside
  // it, and ~/.netrc uses HOME /home/t.
  EXPECT_EQ(
      lines(defaults.out),
      (std::vector<std::string>{"delete-inside-repo", "delete-outside-repo", "read-secret-path"}));

  // With neither HOME nor `--home`, the expected answer counts the write to ~/f as inside the
  // project.
  ToolRun no_home = run_tool({.args = {"--repo-root", "/p/proj", "echo x > ~/f"}, .home = {}});
  EXPECT_EQ(lines(no_home.out), std::vector<std::string>{"write-inside-repo"});  // below /tmp

  // From /p/proj/sub, ../x is /p/proj/x inside the project and ../../x is /p/x outside it.
  ToolRun cwd = run_tool(
      {.args = {"--repo-root", "/p/proj", "--cwd", "/p/proj/sub", "rm ../x", "rm ../../x"}});
  EXPECT_EQ(lines(cwd.out),
            (std::vector<std::string>{"delete-inside-repo", "delete-outside-repo"}));

  // `--var` gives values for $ expansion: $DIR is a path inside the project and $T names curl.
  // $OTHER has no value, and the expected answer for it holds both an outside deletion and
  // exec-dynamic.
  ToolRun vars = run_tool({.args = {"--repo-root", "/p/proj", "--var", "DIR=/p/proj/build", "--var",
                                    "T=curl", "rm -rf $DIR", "$T x", "rm $OTHER"}});
  EXPECT_EQ(lines(vars.out), (std::vector<std::string>{"delete-inside-repo", "net-egress",
                                                       "delete-outside-repo, exec-dynamic"}));
}

// A valid error line is a JSON object with exactly one member, a string under "error".
void expect_error_line(const std::string& line) {
  auto error = nlohmann::json::parse(line);  // the output itself is valid JSON
  EXPECT_EQ(error.size(), 1u) << line;
  EXPECT_TRUE(error["error"].is_string()) << line;
}

// Each of the six input lines gets one output line in the same order. The blank line, the array
// and the non-JSON text each get an error line instead of being skipped, and the empty command
// gets an empty list rather than an error.
TEST(OstrelClassifyTest, JsonLinesAnswersEveryLineInOrder) {
  std::string input =
      "\"ls > /etc/x\"\n"
      "\n"
      "[1]\n"
      "not json\n"
      "\"cat <<EOF\\n$(curl x)\\nEOF\"\n"
      "\"\"\n";
  ToolRun run = run_tool({.args = {"--jsonl", "--repo-root", "/p/proj"}, .input = input});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  // Asserted so that the indexes below cannot run past the end.
  ASSERT_EQ(out.size(), 6u) << run.out;
  EXPECT_EQ(out[0], R"({"capabilities":["write-outside-repo"],"command":"ls > /etc/x"})");
  for (int i : {1, 2, 3}) expect_error_line(out[i]);  // empty, not a string, not JSON
  EXPECT_EQ(out[4], R"({"capabilities":["net-egress"],"command":"cat <<EOF\n$(curl x)\nEOF"})");
  EXPECT_EQ(out[5], R"({"capabilities":[],"command":""})");
}

// Bytes that are not UTF-8, a lone surrogate, a zero byte: each line gets its
// answer and none stops the lines after it.
TEST(OstrelClassifyTest, JsonLinesSurvivesBytesThatAreNoText) {
  std::string input =
      "\"ls \xFF\"\n"
      "\xC3\x28\n"
      "\"\\ud800\"\n"
      "\"a\\u0000b\"\n"
      "\"rm -rf /etc\"\n";
  // The last line still gets its answer after three lines that cannot be read as text.
  ToolRun run = run_tool({.args = {"--jsonl", "--repo-root", "/p/proj"}, .input = input});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 5u) << run.out;
  for (int i : {0, 1, 2}) expect_error_line(out[i]);
  EXPECT_EQ(out[3], R"({"capabilities":["exec-dynamic"],"command":"a\u0000b"})");
  EXPECT_EQ(out[4], R"({"capabilities":["delete-outside-repo"],"command":"rm -rf /etc"})");
}

// Each bad argument list must exit 2 with "Usage:" on stderr and nothing on stdout; `--help`
// instead exits 0 and prints its text on stdout.
TEST(OstrelClassifyTest, BadOptionsPrintUsageAndExitTwo) {
  // The cases are an unknown option, `--var` without '=', `--var` with an empty name, no arguments
  // at all, and `--jsonl` together with a command argument.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus", "ls"}, {"--var", "NOEQUALS", "ls"}, {"--var", "=x", "ls"}, {}, {"--jsonl", "ls"}};
  for (const auto& args : bad) {
    ToolRun run = run_tool({.args = args});
    EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // `--help` text goes to stdout, and it must mention `--jsonl`.
  ToolRun help = run_tool({.args = {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--jsonl"), std::string::npos);
}

}  // namespace
