// How the program ends without leaving anything behind. Shell commands run in
// process groups of their own, so a signal aimed at the program (Ctrl-C while
// a turn runs, SIGTERM, SIGHUP, SIGQUIT) does not reach them; the model server
// may not get it either. On such a signal the handler kills every registered
// group and process and everything else the program started, puts the terminal
// back as it was, and lets the signal end the program as it would have (status
// 128 + the signal's number in the shell). A normal end, successful or not,
// does the same killing when the CleanupGuard goes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>

#include "reaper.h"

namespace interrupt {

// Installs the signal handlers once; later calls do nothing.
void install_cleanup();

// Registers a process group (for a shell command) or a single process (the
// model server) to be killed at the end; returns a slot for unregister. A
// registered process is its starter's to wait for.
int register_process_group(pid_t pgid);
int register_process(pid_t pid);
void unregister(int slot);
bool is_registered(pid_t pid);

// The terminal settings to put back when a signal ends the program while the
// terminal is in raw mode.
void remember_terminal(int fd, const termios& settings);
void forget_terminal();

// Kills what is registered and everything else the program started, once;
// a signal handler that comes during it waits for it to finish.
void kill_everything_started();

// For main: installs the handlers, adopts the orphans of commands and
// collects them while the program runs, and kills everything left when it goes.
class CleanupGuard {
 public:
  CleanupGuard();
  ~CleanupGuard();
  CleanupGuard(const CleanupGuard&) = delete;
  CleanupGuard& operator=(const CleanupGuard&) = delete;

 private:
  std::unique_ptr<reaper::OrphanCollector> collector_;
};

}  // namespace interrupt
