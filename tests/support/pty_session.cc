#include "pty_session.h"

#include <poll.h>
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#endif
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "run_program.h"

PtySession::PtySession(std::vector<std::string> args,
                       std::map<std::string, std::optional<std::string>> env) {
  std::vector<std::string> environment = environment_with(env);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  winsize size = {24, 100, 0, 0};
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (!status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
}

void PtySession::type(const std::string& bytes) {
  if (::write(master_, bytes.data(), bytes.size()) < 0) throw std::runtime_error("write failed");
}

void PtySession::read_some(std::chrono::milliseconds wait) {
  pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] != '\r') output_ += buf[i];
  }
}

bool PtySession::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t at = output_.find(text, consumed_);
    if (at != std::string::npos) {
      consumed_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    read_some(std::chrono::milliseconds(50));
  }
}

termios PtySession::settings() const {
  termios settings = {};
  if (tcgetattr(master_, &settings) != 0) throw std::runtime_error("tcgetattr failed");
  return settings;
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_ && std::chrono::steady_clock::now() < deadline) {
    read_some(std::chrono::milliseconds(20));
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return status_;
}
