// What an interrupt (Ctrl-C while a turn runs) must not leave behind. Shell
// commands run in process groups of their own, so the terminal's interrupt
// does not reach them; the model server may not get it either. The handler
// kills every registered group and process, then lets the interrupt end the
// program as it would have (status 130 in the shell).
#pragma once

#include <sys/types.h>

namespace interrupt {

// Installs the SIGINT handler once; later calls do nothing.
void install_cleanup();

// Registers a process group (for a shell command) or a single process (the
// model server) to be killed on an interrupt; returns a slot for unregister.
int register_process_group(pid_t pgid);
int register_process(pid_t pid);
void unregister(int slot);

}  // namespace interrupt
