/*
 * Runs llama-server as a child process and waits until it answers on its port. start checks the
 * loopback port by binding it, spawns the executable with the config's arguments and its output
 * piped into a ServerOutput, then polls /health through libcurl while a non-blocking waitpid
 * watches for an early death. launch sets child_, reaped_, interrupt_slot_ and output_; ended,
 * stop and the destructor read them, and reaped_ keeps the pid from being waited on twice.
 */
#include "server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "interrupt.h"
#include "scope_guard.h"

extern char** environ;

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// True when GET /health answers with a 2xx status; the body is not read.
bool healthy(uint16_t port) {
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  ScopeGuard cleanup([&] { curl_easy_cleanup(easy); });
  std::string url = fmt::format("http://127.0.0.1:{}/health", port);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // CURLOPT_NOSIGNAL keeps libcurl from using signals.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Claims every byte so the body is thrown away; returning less than size * n would make the
  // transfer fail.
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  if (curl_easy_perform(easy) != CURLE_OK) return false;
  // curl_easy_perform succeeds on any HTTP answer, 404 and 503 included, so the status code
  // decides.
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status <= 299;
}

// How long the output of a server that has ended may take to be read to its end.
constexpr auto kOutputEndWait = std::chrono::seconds(1);

// Reads a waitpid status: exit(1) gives "exit status 1", death by SIGKILL gives "killed by signal
// 9".
std::string describe_exit(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
  return "ended";
}

}  // namespace

ServerManager::ServerManager(config::ServerConfig config, std::filesystem::path executable)
    : config_(std::move(config)), executable_(std::move(executable)) {}

ServerManager::~ServerManager() {
  // Unregistered first, so an interrupt no longer targets this pid; the WNOHANG wait below does
  // not block.
  interrupt::unregister(interrupt_slot_);
  if (child_ && !reaped_) {
    ::kill(*child_, SIGKILL);
    ::waitpid(*child_, nullptr, WNOHANG);
  }
  output_.reset();  // takes what is there to read, without waiting for more
}

Status ServerManager::check_port() const {
  uint16_t port = config_.port;
  // Suggests the next port, e.g. 8080 gives 8081; 65535 has no next, so 65534 is offered.
  int next = port == 65535 ? 65534 : port + 1;  // a port that exists
  Error in_use(fmt::format(
      "Port {} is already in use. Another instance of quillomere or another service may be "
      "running. Try: quillomere --port {} <project>",
      port, next));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return in_use;
  ScopeGuard close_fd([&] { ::close(fd); });
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    return in_use;
  }
  return {};
}

std::unique_ptr<ServerOutput> ServerManager::open_output() const {
  std::optional<RotatingLog> log;
  if (config_.log_file) {
    // Without its file the server still starts; its end is kept all the same.
    if (auto opened = RotatingLog::open(*config_.log_file); opened.ok()) {
      log.emplace(std::move(opened).value());
    }
  }
  auto output = ServerOutput::start(std::move(log));
  if (!output.ok()) return nullptr;
  return std::move(output).value();
}

Status ServerManager::launch() {
  output_ = open_output();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  ScopeGuard destroy_actions([&] { posix_spawn_file_actions_destroy(&actions); });
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output_) {
    posix_spawn_file_actions_adddup2(&actions, output_->server_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_->server_end(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  ScopeGuard destroy_attr([&] { posix_spawnattr_destroy(&attr); });
  sigset_t defaults;  // the server must not inherit our ignored SIGPIPE
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = config_.to_args();
  // argv[0] is the executable path; the pointers point into args, which must outlive posix_spawn.
  args.insert(args.begin(), executable_.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, executable_.c_str(), &actions, &attr, argv.data(), environ);
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    output_.reset();
    return Error(std::strerror(rc))
        .context(fmt::format("Failed to start llama-server at {}", executable_.string()));
  }
  if (output_) output_->server_started();
  child_ = pid;
  reaped_ = false;
  interrupt_slot_ = interrupt::register_process(pid);
  return {};
}

std::optional<std::string> ServerManager::ended() {
  if (!child_ || reaped_) return std::nullopt;
  int status;
  // WNOHANG gives 0 while the child runs and -1 on error; only the pid itself means it was reaped,
  // and reaped_ then blocks a second wait.
  if (::waitpid(*child_, &status, WNOHANG) != *child_) return std::nullopt;
  reaped_ = true;
  return describe_exit(status);
}

Status ServerManager::start(std::chrono::milliseconds health_timeout) {
  // The port is checked first, so a busy port is reported before anything is spawned.
  TRY(check_port());
  TRY(launch());
  return wait_for_health(health_timeout);
}

Status ServerManager::wait_for_health(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Checked before probing, so a zero time-out fails without a request. Seconds are truncated:
    // 1500 ms reads "1s".
    if (Clock::now() >= deadline) {
      return start_failure(fmt::format(
          "llama-server health check timed out after {}s. Check if port {} is already in use.",
          std::chrono::duration_cast<std::chrono::seconds>(timeout).count(), config_.port));
    }
    if (healthy(config_.port)) return {};
    // A server that died will never answer: say so instead of waiting out the minute.
    if (auto how = ended()) {
      // Reads the rest of the dead server's output, so start_failure shows its final lines.
      finish_output();
      return start_failure(
          fmt::format("llama-server exited before its health check passed ({})", *how));
    }
    std::this_thread::sleep_for(kHealthPollInterval);
  }
}

void ServerManager::finish_output() {
  if (output_) output_->wait_for_end(kOutputEndWait);
}

Error ServerManager::start_failure(std::string message) const {
  std::vector<std::string> lines;
  if (output_) lines = output_->last_lines(kLastLinesShown);
  // No pipe, or nothing printed: the message stands alone, without the heading.
  if (lines.empty()) return Error(std::move(message));
  std::optional<std::filesystem::path> log = output_->log_file();
  message += log ? fmt::format("\n\nllama-server's last lines (all of its output is in {}):",
                               log->string())
                 : std::string("\n\nllama-server's last lines:");
  for (const std::string& line : lines) message += "\n    " + line;
  return Error(std::move(message));
}

void ServerManager::stop(std::chrono::milliseconds grace) {
  if (!child_) return;
  if (!reaped_) {
    ::kill(*child_, SIGTERM);
    auto deadline = Clock::now() + grace;
    // Checks every 20 ms; ended() sets reaped_ if the child exits within the grace time.
    while (!ended() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!reaped_) {
      ::kill(*child_, SIGKILL);
      // Blocks until the killed child is reaped, retrying when a signal interrupts the wait.
      while (::waitpid(*child_, nullptr, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
  }
  finish_output();
  output_.reset();
  interrupt::unregister(interrupt_slot_);
  interrupt_slot_ = -1;
  // With child_ cleared, a second stop and the destructor leave the process alone.
  child_.reset();
}

}  // namespace server
