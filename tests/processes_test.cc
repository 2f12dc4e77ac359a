// The processes the built program starts for the model's shell commands: they
// read nothing meant for the program, what they leave running in the
// background may go on while the program runs, and nothing of them outlives
// it, whichever way it ends. Remote mode, against the stand-in server.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "run_program.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Every process a command starts inherits this variable from the program, so
// a scan of /proc finds them all, however they were started.
constexpr const char* kMarkerName = "QUILLOMERE_TEST_MARK";

// Starts sleepers in the background in every way that escapes the command's
// process group or its shell, noting the ids of three of them in "pids".
constexpr const char* kSleepers =
    "sleep 300 >/dev/null 2>&1 & echo $! >> pids; "
    "nohup sleep 300 >/dev/null 2>&1 & echo $! >> pids; "
    "setsid sleep 300 >/dev/null 2>&1 & echo $! >> pids; "
    "(sleep 300; true) >/dev/null 2>&1 & echo started";

json bash_call(const std::string& command) {
  return {{"tool_calls",
           json::array({{{"name", "bash"}, {"arguments", json{{"command", command}}.dump()}}})}};
}

struct ScriptedRun {
  explicit ScriptedRun(std::initializer_list<json> responses)
      : server(json{{"responses", std::vector<json>(responses)}}) {
    marker = std::to_string(::getpid()) + "-" + project.path().filename().string();
  }
  std::vector<std::string> args(const std::string& prompt) const {
    return {project.path(), "--api-url", server.base_url(), "-p", prompt};
  }
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"NO_COLOR", "1"}, {kMarkerName, marker}};
  }

  // Living processes that carry this run's marker (after a short settling time
  // for processes that were killed a moment ago).
  std::vector<pid_t> marked_processes() const {
    std::vector<pid_t> found;
    for (int attempt = 0; attempt < 100; ++attempt) {
      found = marked_now();
      if (found.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    return found;
  }

  std::vector<pid_t> noted_pids() const {
    std::vector<pid_t> pids;
    std::istringstream in(project.read("pids"));
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
  }

  std::vector<pid_t> marked_now() const {
    std::string wanted = std::string(kMarkerName) + "=" + marker;
    wanted.push_back('\0');
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
      pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0 || !process_alive(pid)) continue;
      std::string environ_text = read_file(std::string("/proc/") + entry->d_name + "/environ");
      environ_text.insert(0, 1, '\0');
      if (environ_text.find('\0' + wanted) != std::string::npos) found.push_back(pid);
    }
    closedir(proc);
    return found;
  }

  StandIn server;
  TempDir project;
  std::string marker;
};

// Kills what a failed test left behind, so a failure costs nothing but itself.
struct KillOnExit {
  const ScriptedRun& run;
  ~KillOnExit() {
    for (pid_t p : run.marked_processes()) kill(p, SIGKILL);
  }
};

}  // namespace

TEST(ProcessesTest, BackgroundChildrenGoOnWhileTheProgramRunsAndEndWithIt) {
  ScriptedRun t({bash_call(kSleepers),
                 bash_call("for p in $(cat pids); do [ -d /proc/$p ] && echo alive; done"),
                 {{"text", "Done."}}});
  KillOnExit cleanup{t};
  ProgramRun run = run_quillomere(t.args("start sleepers"), t.env());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  | alive\n  | alive\n  | alive\n"), std::string::npos) << run.out;
  ASSERT_EQ(t.noted_pids().size(), 3u);
  EXPECT_EQ(t.marked_processes(), std::vector<pid_t>{});
  for (pid_t p : t.noted_pids()) EXPECT_FALSE(process_alive(p)) << p;
}

TEST(ProcessesTest, FailedRunLeavesNothingBehind) {
  ScriptedRun t({bash_call(kSleepers), {{"status", 500}, {"body", "broken"}}});
  KillOnExit cleanup{t};
  ProgramRun run = run_quillomere(t.args("start sleepers"), t.env());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(t.noted_pids().size(), 3u);
  EXPECT_EQ(t.marked_processes(), std::vector<pid_t>{});
}

TEST(ProcessesTest, SignalInTheMiddleOfACommandEndsEverythingWithTheSignalsStatus) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    ScriptedRun t({bash_call(std::string(kSleepers) + "; touch ready; sleep 300")});
    KillOnExit cleanup{t};
    auto program = start_quillomere(t.args("start sleepers"), t.env());
    ASSERT_TRUE(wait_for_file(t.project / "ready", 30s)) << program->out() << program->err();
    EXPECT_GE(t.marked_now().size(), 5u);  // the shell, the sleepers and the subshell
    kill(program->pid(), sig);
    EXPECT_EQ(program->wait(), 128 + sig);
    EXPECT_EQ(t.noted_pids().size(), 3u);
    EXPECT_EQ(t.marked_processes(), std::vector<pid_t>{});
  }
}

TEST(ProcessesTest, CommandsReadNothingOfTheProgramsInput) {
  ScriptedRun t({bash_call("cat; echo end of input"), {{"text", "Done."}}});
  ProgramRun run = run_quillomere(t.args("read"), t.env(), "typed for the program\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\n  bash cat; echo end of input\n  | end of input\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("typed"), std::string::npos);
}

TEST(ProcessesTest, OrphansThatEndAreCollectedWhileTheProgramRuns) {
  ScriptedRun t({bash_call("sleep 0.2 >/dev/null 2>&1 & echo $! > pids"),
                 bash_call("touch ready; sleep 300")});
  KillOnExit cleanup{t};
  auto program = start_quillomere(t.args("orphan"), t.env());
  ASSERT_TRUE(wait_for_file(t.project / "ready", 30s)) << program->out() << program->err();
  ASSERT_EQ(t.noted_pids().size(), 1u);
  pid_t orphan = t.noted_pids()[0];
  // Its shell has ended, so the program adopted it; once it has ended too it
  // must not stay a zombie of the program's for long.
  std::string stat_path = "/proc/" + std::to_string(orphan) + "/stat";
  bool collected = false;
  for (int i = 0; i < 500 && !collected; ++i) {
    std::string stat = read_file(stat_path);
    if (stat.empty()) {
      collected = true;
    } else {
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string state;
      pid_t parent = 0;
      fields >> state >> parent;
      EXPECT_EQ(parent, program->pid());
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_TRUE(collected);
  kill(program->pid(), SIGTERM);
  EXPECT_EQ(program->wait(), 128 + SIGTERM);
}
