#include "interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace interrupt {
namespace {

constexpr int kSlots = 64;
// The signals whose default action ends the program and that someone may send
// it on purpose (the terminal's Ctrl-C and Ctrl-\, kill, a closed terminal).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// How long a second caller waits for a cleanup already under way: 600 × 5 ms.
constexpr int kWaitRounds = 600;
constexpr long kWaitStepNs = 5'000'000;

// Positive: a process id; negative: a process group id (the form kill() takes).
// Lock-free so the signal handler may read it.
std::atomic<pid_t> targets[kSlots];

// The terminal settings to put back; the descriptor is set after the settings.
termios saved_terminal;
std::atomic<int> terminal_fd{-1};

enum CleanupState : int { kIdle, kRunning, kDone };
std::atomic<int> cleanup_state{kIdle};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

void kill_registered() {
  for (auto& target : targets) {
    pid_t t = target.load();
    if (t != 0) ::kill(t, SIGKILL);
  }
}

void restore_terminal() {
  int fd = terminal_fd.load(std::memory_order_acquire);
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &saved_terminal);
}

void wait_for_cleanup() {
  timespec step = {0, kWaitStepNs};
  for (int i = 0; i < kWaitRounds && cleanup_state.load() != kDone; ++i) {
    ::nanosleep(&step, nullptr);
  }
}

void on_ending_signal(int sig) {
  restore_terminal();
  kill_everything_started();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered, now with its default action, when the handler returns
}

int put(pid_t target) {
  for (int i = 0; i < kSlots; ++i) {
    pid_t empty = 0;
    if (targets[i].compare_exchange_strong(empty, target)) return i;
  }
  return -1;
}

}  // namespace

void install_cleanup() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action = {};
  action.sa_handler = on_ending_signal;
  action.sa_mask = ending_signals();  // one handler at a time per thread
  for (int sig : kEndingSignals) ::sigaction(sig, &action, nullptr);
}

int register_process_group(pid_t pgid) {
  reaper::note_process_group(pgid);
  return put(-pgid);
}
int register_process(pid_t pid) {
  return put(pid);
}

void unregister(int slot) {
  if (slot >= 0 && slot < kSlots) targets[slot].store(0);
}

bool is_registered(pid_t pid) {
  for (const auto& target : targets) {
    pid_t t = target.load();
    if (t == pid || t == -pid) return true;
  }
  return false;
}

void remember_terminal(int fd, const termios& settings) {
  terminal_fd.store(-1, std::memory_order_release);
  saved_terminal = settings;
  terminal_fd.store(fd, std::memory_order_release);
}

void forget_terminal() {
  terminal_fd.store(-1, std::memory_order_release);
}

void kill_everything_started() {
  int idle = kIdle;
  if (!cleanup_state.compare_exchange_strong(idle, kRunning)) {
    wait_for_cleanup();
    return;
  }
  kill_registered();
  reaper::kill_leftovers();
  cleanup_state.store(kDone);
}

CleanupGuard::CleanupGuard() {
  install_cleanup();
  if (reaper::adopt_orphans()) {
    collector_ = std::make_unique<reaper::OrphanCollector>(is_registered);
  }
}

CleanupGuard::~CleanupGuard() {
  collector_.reset();
  // A signal in the middle would find the cleanup under way in its own
  // thread; it is held back and ends the program right after.
  sigset_t ending = ending_signals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  kill_everything_started();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace interrupt
