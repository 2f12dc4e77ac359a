/*
 * Starts a program with its standard streams on pipes or files and an environment derived from the
 * test's own, then either drives it to its end or leaves it running. run_program writes the given
 * input while draining both outputs in one poll loop, and kills the program at the deadline.
 * BackgroundProgram sends output to files in its own temporary folder, and the program is reaped
 * by wait or by the destructor. Both report an ended program as its exit code, or 128 plus the
 * signal number.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// A key of whoever runs the tests never reaches a program under test; a test
// that wants one sets it.
bool is_api_key_variable(const std::string& name) {
  return name == "QUILLOMERE_API_KEY" || name == "OPENAI_API_KEY";
}

}  // namespace

// Keeps each inherited entry whose name is neither changed nor an API key, then appends every
// change that has a value, so a change with no value only removes. For example, {HOME: nothing, X:
// "1"} drops HOME and adds X=1 at the end.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!changes.count(name) && !is_api_key_variable(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

namespace {

// The pointers point into the strings of v, so v must outlive the result and stay unresized; the
// trailing null ends the list as posix_spawn expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Close-on-exec keeps every pipe end out of the child except those the spawn actions duplicate
// onto 0, 1 and 2, since dup2 clears the flag on its target.
void make_pipe(int fds[2]) {
  if (pipe(fds) != 0) throw std::runtime_error(std::strerror(errno));
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
}

}  // namespace

ProgramRun run_program(const ProgramOptions& options) {
  // A program that exits without reading its input must not take the test with it.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> args = options.args;
  std::vector<std::string> env = environment_with(options.env);
  auto argv = c_strings(args);
  auto envp = c_strings(env);
  pid_t pid;
  // argv[0] is taken as a path and is not searched for in PATH.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copies of the child's ends; otherwise the reads on out and err would
  // never see end of file after the program exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));

  ProgramRun run;
  size_t written = 0;
  int in_fd = in[1];
  // With no input the pipe closes at once, so the program sees end of input immediately; otherwise
  // writes are non-blocking, so a full pipe cannot stall the draining of output.
  if (options.stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  int open_outputs = 2;
  while (open_outputs > 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // At the deadline the program is killed, and waitpid below reaps it, so the status becomes 137
    // (128 plus SIGKILL's 9).
    if (left.count() <= 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file, or a read error other than an interruption, closes that stream and marks it
        // -1 so poll skips it from then on.
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    // Sends as much of the remaining input as the pipe takes, with written as the offset. The pipe
    // closes once everything is sent or on a failed write, such as after the program closed its
    // end.
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n =
          write(in_fd, options.stdin_text.data() + written, options.stdin_text.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == options.stdin_text.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out[0] >= 0) close(out[0]);
  if (err[0] >= 0) close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

ProgramRun run_quillomere(std::vector<std::string> args,
                          std::map<std::string, std::optional<std::string>> env,
                          std::string stdin_text) {
  args.insert(args.begin(), QUILLOMERE_BINARY);
  ProgramOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  options.stdin_text = std::move(stdin_text);
  return run_program(options);
}

// output_ is declared before pid_, so the folder exists before this body opens out and err inside
// it.
BackgroundProgram::BackgroundProgram(const ProgramOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string out = (output_ / "out").string(), err = (output_ / "err").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  std::vector<std::string> args = options.args;
  std::vector<std::string> env = environment_with(options.env);
  auto argv = c_strings(args);
  auto envp = c_strings(env);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
}

BackgroundProgram::~BackgroundProgram() {
  // A stored status means wait already reaped the program; otherwise it is killed and reaped here.
  if (!status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> BackgroundProgram::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_ && std::chrono::steady_clock::now() < deadline) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      usleep(10000);
    }
  }
  return status_;
}

std::string BackgroundProgram::out() const {
  return output_.read("out");
}

std::string BackgroundProgram::err() const {
  return output_.read("err");
}

std::unique_ptr<BackgroundProgram> start_quillomere(
    std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env) {
  args.insert(args.begin(), QUILLOMERE_BINARY);
  ProgramOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  return std::make_unique<BackgroundProgram>(options);
}

std::string sandbox_line(const std::string& out) {
  // Looks for the line at the very start or after a newline, then steps past that newline. For
  // a\nSandbox: x\nb the search gives 1, start becomes 2, the next newline is at 12, and the
  // result is Sandbox: x with its newline. A Sandbox line with no newline after it yields empty.
  size_t start = out.starts_with("Sandbox: ") ? 0 : out.find("\nSandbox: ");
  if (start == std::string::npos) return "";
  if (start > 0) ++start;
  size_t end = out.find('\n', start);
  return end == std::string::npos ? "" : out.substr(start, end + 1 - start);
}
