#include "interrupt.h"

#include <signal.h>

#include <atomic>

namespace interrupt {
namespace {

constexpr int kSlots = 64;

// Positive: a process id; negative: a process group id (the form kill() takes).
// Lock-free so the signal handler may read it.
std::atomic<pid_t> targets[kSlots];

void on_interrupt(int) {
  for (auto& target : targets) {
    pid_t t = target.load();
    if (t != 0) kill(t, SIGKILL);
  }
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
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
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

int register_process_group(pid_t pgid) {
  return put(-pgid);
}
int register_process(pid_t pid) {
  return put(pid);
}

void unregister(int slot) {
  if (slot >= 0 && slot < kSlots) targets[slot].store(0);
}

}  // namespace interrupt
