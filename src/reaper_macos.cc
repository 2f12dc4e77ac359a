// The reaper on macOS: there is no subreaper, so orphans go to launchd and
// are found at the end through the process groups the program started; the
// process table comes from libproc, whose calls are plain system calls.
#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>

#include "reaper.h"

namespace reaper {

bool adopt_orphans() {
  return false;
}

size_t list_processes(ProcessEntry* out, size_t capacity) {
  pid_t pids[8192];
  int count = ::proc_listallpids(pids, static_cast<int>(sizeof pids));
  if (count <= 0) return 0;
  size_t n = 0;
  for (int i = 0; i < count && n < capacity; ++i) {
    proc_bsdinfo info;
    if (::proc_pidinfo(pids[i], PROC_PIDTBSDINFO, 0, &info, sizeof info) !=
        static_cast<int>(sizeof info)) {
      continue;
    }
    ProcessEntry& row = out[n++];
    row.pid = pids[i];
    row.ppid = static_cast<pid_t>(info.pbi_ppid);
    row.pgid = static_cast<pid_t>(info.pbi_pgid);
    row.started = info.pbi_start_tvsec * 1000000 + info.pbi_start_tvusec;
    row.ended = info.pbi_status == SZOMB;
  }
  return n;
}

}  // namespace reaper
