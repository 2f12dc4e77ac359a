// What shell commands leave running in the background. Such processes may go
// on while the program runs, but none outlives it: the program adopts the
// orphans of everything it started (where the system allows it), collects the
// adopted ones that end, and at its end kills every process descended from it
// together with what is left of the process groups it started.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace reaper {

// One row of the system's process table.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  uint64_t started = 0;  // start time in the system's own unit; tells a reused id apart
  bool ended = false;    // a zombie, waiting to be collected by its parent
};

// Makes this process the parent of every orphaned descendant; false where the
// system cannot do that (orphans then go to the system's init).
bool adopt_orphans();

// Fills `out` with up to `capacity` rows of the process table; returns how
// many. Safe to call from a signal handler.
size_t list_processes(ProcessEntry* out, size_t capacity);

// Remembers a process group the program started, so that its members are
// found at the end even when they were handed to init. Safe in a signal handler.
void note_process_group(pid_t pgid);

// Kills (SIGKILL) every process descended from this one and every orphan left
// in a noted process group, until none is left running, and collects those
// that were children of ours. Gives up after about two seconds. Safe to call
// from a signal handler; not to be called by two threads at once.
void kill_leftovers();

// While it lives, a thread collects adopted orphans that have ended, so none
// stays a zombie. Children that `is_ours` claims are left to whoever started
// them (they wait for them), and so is any child that ended only moments ago.
class OrphanCollector {
 public:
  explicit OrphanCollector(std::function<bool(pid_t)> is_ours);
  OrphanCollector(const OrphanCollector&) = delete;
  OrphanCollector& operator=(const OrphanCollector&) = delete;

 private:
  std::jthread thread_;  // declared last: it stops and joins first
};

}  // namespace reaper
