// The parts of the reaper every system shares: finding what descends from us
// in a process-table snapshot, killing it, and collecting adopted orphans.
// Everything reached from kill_leftovers stays async-signal-safe: no
// allocation, no locks, only system calls on fixed buffers.
#include "reaper.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace reaper {
namespace {

constexpr size_t kTableCapacity = 32768;
constexpr int kKillRounds = 400;  // with the pause below, about two seconds
constexpr long kRoundPauseNs = 5'000'000;
constexpr auto kCollectEvery = std::chrono::seconds(1);

// The process groups started so far, the newest overwriting the oldest.
constexpr size_t kNotedGroups = 256;
std::atomic<pid_t> noted_groups[kNotedGroups];
std::atomic<size_t> next_noted{0};

// kill_leftovers' snapshot, its marks and the ids it marked; static so a
// signal handler needs no stack for them.
ProcessEntry table[kTableCapacity];
bool doomed[kTableCapacity];
pid_t doomed_ids[kTableCapacity];

bool in_noted_group(pid_t pgid) {
  for (const auto& group : noted_groups) {
    if (group.load() == pgid) return true;
  }
  return false;
}

bool contains(const pid_t* ids, size_t n, pid_t id) {
  for (size_t i = 0; i < n; ++i) {
    if (ids[i] == id) return true;
  }
  return false;
}

// Marks the descendants of `self`, and the orphans (now children of init) of
// the noted groups. Repeats until a pass marks nothing new, so the order of
// the rows does not matter.
void mark_leftovers(size_t n, pid_t self) {
  size_t marked = 0;
  for (size_t i = 0; i < n; ++i) {
    const ProcessEntry& row = table[i];
    doomed[i] = row.pid != self && row.ppid == 1 && in_noted_group(row.pgid);
    if (doomed[i]) doomed_ids[marked++] = row.pid;
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < n; ++i) {
      const ProcessEntry& row = table[i];
      if (doomed[i] || row.pid == self) continue;
      if (row.ppid == self || contains(doomed_ids, marked, row.ppid)) {
        doomed[i] = true;
        doomed_ids[marked++] = row.pid;
        grew = true;
      }
    }
  }
}

// Collects every child of ours that has ended, without waiting.
void collect_ended_children() {
  for (;;) {
    pid_t done = ::waitpid(-1, nullptr, WNOHANG);
    if (done > 0) continue;
    if (done < 0 && errno == EINTR) continue;
    return;
  }
}

void pause_briefly() {
  timespec pause = {0, kRoundPauseNs};
  ::nanosleep(&pause, nullptr);
}

// One pass of the collector: the ended children nobody claims are collected
// once they were seen ended, unclaimed, on the pass before too. Returns those
// seen this time.
std::set<std::pair<pid_t, uint64_t>> collect_orphans(
    std::vector<ProcessEntry>& rows, const std::function<bool(pid_t)>& is_ours,
    const std::set<std::pair<pid_t, uint64_t>>& seen_before) {
  std::set<std::pair<pid_t, uint64_t>> seen;
  pid_t self = ::getpid();
  size_t n = list_processes(rows.data(), rows.size());
  for (size_t i = 0; i < n; ++i) {
    const ProcessEntry& row = rows[i];
    if (row.ppid != self || !row.ended || is_ours(row.pid)) continue;
    std::pair<pid_t, uint64_t> key{row.pid, row.started};
    if (seen_before.count(key)) {
      ::waitpid(row.pid, nullptr, WNOHANG);
    } else {
      seen.insert(key);
    }
  }
  return seen;
}

// The collector's thread: one pass a second until a stop is requested.
void collect_until_stopped(std::stop_token stop, const std::function<bool(pid_t)>& is_ours) {
  try {
    std::vector<ProcessEntry> rows(kTableCapacity);
    std::set<std::pair<pid_t, uint64_t>> seen;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait_for(lock, stop, kCollectEvery, [] { return false; });
      if (stop.stop_requested()) return;
      seen = collect_orphans(rows, is_ours, seen);
    }
  } catch (...) {
    // Out of memory: the orphans are left for the end of the program.
  }
}

}  // namespace

void note_process_group(pid_t pgid) {
  if (pgid <= 1) return;
  size_t slot = next_noted.fetch_add(1) % kNotedGroups;
  noted_groups[slot].store(pgid);
}

void kill_leftovers() {
  pid_t self = ::getpid();
  for (int round = 0; round < kKillRounds; ++round) {
    size_t n = list_processes(table, kTableCapacity);
    mark_leftovers(n, self);
    bool running = false;
    for (size_t i = 0; i < n; ++i) {
      if (!doomed[i] || table[i].ended) continue;
      ::kill(table[i].pid, SIGKILL);
      running = true;
    }
    collect_ended_children();
    if (!running) return;
    pause_briefly();
  }
}

OrphanCollector::OrphanCollector(std::function<bool(pid_t)> is_ours)
    : thread_([is_ours = std::move(is_ours)](std::stop_token stop) {
        collect_until_stopped(stop, is_ours);
      }) {}

}  // namespace reaper
