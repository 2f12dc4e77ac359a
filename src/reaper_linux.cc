// The reaper on Linux: the program becomes a child subreaper, so orphans of
// its descendants (also those of `setsid` and `nohup`) are handed to it, and
// the process table is read from /proc with plain system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>

#include "reaper.h"

namespace reaper {
namespace {

// Reads a decimal number at `*at` (a leading minus allowed) and steps past it
// and the blank after it; false at the end of the text.
bool next_number(const char*& at, const char* end, long long* value) {
  bool negative = at < end && *at == '-';
  if (negative) ++at;
  if (at >= end || *at < '0' || *at > '9') return false;
  long long n = 0;
  while (at < end && *at >= '0' && *at <= '9') n = n * 10 + (*at++ - '0');
  while (at < end && *at == ' ') ++at;
  *value = negative ? -n : n;
  return true;
}

// Skips one blank-separated field.
void skip_field(const char*& at, const char* end) {
  while (at < end && *at != ' ') ++at;
  while (at < end && *at == ' ') ++at;
}

// The fields of /proc/<pid>/stat after the command name in parentheses:
// state, ppid, pgrp, then 15 more up to the start time (the 22nd field).
bool parse_stat(const char* text, size_t size, ProcessEntry* row) {
  const char* end = text + size;
  const char* close = nullptr;
  for (const char* p = text; p < end; ++p) {
    if (*p == ')') close = p;  // the name itself may hold ')'
  }
  if (!close || close + 2 >= end) return false;
  const char* at = close + 2;
  char state = *at;
  skip_field(at, end);
  long long ppid, pgid, started;
  if (!next_number(at, end, &ppid) || !next_number(at, end, &pgid)) return false;
  for (int field = 6; field < 22; ++field) skip_field(at, end);
  if (!next_number(at, end, &started)) return false;
  row->ppid = static_cast<pid_t>(ppid);
  row->pgid = static_cast<pid_t>(pgid);
  row->started = static_cast<uint64_t>(started);
  row->ended = state == 'Z' || state == 'X';
  return true;
}

// The process id a /proc entry names, or 0 for the other entries.
pid_t pid_of(const char* name) {
  long long n = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
  }
  return static_cast<pid_t>(n);
}

bool read_entry(int proc, const char* name, ProcessEntry* row) {
  char path[64];
  size_t len = std::strlen(name);
  if (len + sizeof "/stat" > sizeof path) return false;
  std::memcpy(path, name, len);
  std::memcpy(path + len, "/stat", sizeof "/stat");
  int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // ended since the folder was read
  char text[1024];
  ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got <= 0) return false;
  row->pid = pid_of(name);
  return parse_stat(text, static_cast<size_t>(got), row);
}

}  // namespace

bool adopt_orphans() {
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

size_t list_processes(ProcessEntry* out, size_t capacity) {
  int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  size_t n = 0;
  alignas(dirent64) char buffer[8192];
  for (;;) {
    ssize_t got = ::getdents64(proc, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t offset = 0; offset < got;) {
      auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      if (n < capacity && pid_of(entry->d_name) > 0 && read_entry(proc, entry->d_name, &out[n])) {
        ++n;
      }
    }
  }
  ::close(proc);
  return n;
}

}  // namespace reaper
