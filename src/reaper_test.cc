// The process table as the reaper reads it, and killing whole trees of
// processes. Only sleepers started here are touched.
#include "reaper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "stand_in.h"
#include "temp_dir.h"

extern char** environ;

namespace reaper {
namespace {

using namespace std::chrono_literals;

// Starts the program at the exact path args[0], with no PATH lookup and with this process's
// environment; a failed start is recorded as a test failure.
pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

std::optional<ProcessEntry> row_of(pid_t pid) {
  std::vector<ProcessEntry> rows(32768);
  size_t n = list_processes(rows.data(), rows.size());
  for (size_t i = 0; i < n; ++i) {
    if (rows[i].pid == pid) return rows[i];
  }
  return std::nullopt;
}

// The rows that descend from this process.
std::vector<pid_t> descendants() {
  std::vector<ProcessEntry> rows(32768);
  rows.resize(list_processes(rows.data(), rows.size()));
  std::vector<pid_t> found = {getpid()};
  // Widens the set of known parents until a pass over the snapshot adds nothing, so the order of
  // the rows does not matter; ended rows are left out, so zombies count as gone.
  for (size_t before = 0; before != found.size();) {
    before = found.size();
    for (const auto& row : rows) {
      bool known = std::find(found.begin(), found.end(), row.pid) != found.end();
      bool child = std::find(found.begin(), found.end(), row.ppid) != found.end();
      if (!known && child && !row.ended) found.push_back(row.pid);
    }
  }
  // Drops this process itself, which seeded the search as the first entry.
  found.erase(found.begin());
  return found;
}

TEST(ListProcessesTest, ReadsParentGroupAndEnd) {
  std::optional<ProcessEntry> self = row_of(getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->ppid, getppid());
  EXPECT_EQ(self->pgid, getpgrp());
  EXPECT_FALSE(self->ended);
  EXPECT_GT(self->started, 0u);

  // A program whose name holds ") " as the system shows it in the table.
  TempDir dir;
  std::filesystem::path odd = dir / "a) (b c";
  std::filesystem::copy_file("/bin/sleep", odd);
  pid_t child = spawn({odd.string(), "0"});
  std::optional<ProcessEntry> row;
  // Polls up to 500 times at 10 ms, about five seconds, until the child shows as a zombie: sleep 0
  // ends at once but stays in the table until waitpid collects it.
  for (int i = 0; i < 500; ++i) {
    row = row_of(child);
    if (row && row->ended) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->ended);
  EXPECT_EQ(row->ppid, getpid());
  EXPECT_EQ(row->pgid, getpgrp());
  EXPECT_GE(row->started, self->started);
  waitpid(child, nullptr, 0);
  // Once waitpid has collected the child, its row is gone from the table.
  EXPECT_FALSE(row_of(child));
}

TEST(KillLeftoversTest, KillsWholeTreesAndCollectsTheChildren) {
  TempDir dir;
  // Builds a tree of subshells, a setsid sleeper in a new session and background sleepers; the
  // ready file is written only after the background parts were started.
  std::string script = "(sleep 300; true) & (setsid sleep 300 & sleep 300) & echo started > " +
                       (dir / "ready").string() + "; sleep 300";
  pid_t shell = spawn({"/bin/bash", "-c", script});
  ASSERT_TRUE(wait_for_file(dir / "ready", 10s));
  std::this_thread::sleep_for(100ms);
  ASSERT_GE(descendants().size(), 6u);
  kill_leftovers();
  EXPECT_EQ(descendants(), std::vector<pid_t>{});
  EXPECT_FALSE(process_alive(shell));
  // waitpid failing with -1 shows that kill_leftovers itself collected the shell, a child of this
  // process.
  EXPECT_EQ(waitpid(shell, nullptr, WNOHANG), -1);  // already collected
}

}  // namespace
}  // namespace reaper
