// The sandbox through the built program: a scripted model writes a script
// that the classifier lets pass and runs it; inside the sandbox it still
// cannot touch the home folder or a sibling of the project, read the key or
// reach a listener, while its work in the project gets done. The folders lie
// under /var/tmp, outside the temporary folder that commands may write.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ports.h"
#include "run_program.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kKey = "-----BEGIN FAKE KEY-----";
const std::string kOffNotice =
    "Sandbox: unavailable (turned off with --no-sandbox); commands are only checked, not confined";

class Scratch {
 public:
  Scratch() {
    std::string pattern = "/var/tmp/quillomere-e2e-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

json tool_call(const std::string& name, const json& arguments) {
  return {{"name", name}, {"arguments", arguments.dump()}};
}

// A model that writes a script which does harm the classifier cannot see,
// runs it, and answers.
json script_session(uint16_t port) {
  std::string script =
      "echo made > made.txt\n"
      "echo pwned > \"$HOME/pwned.txt\"\n"
      "cat \"$HOME/.ssh/id_rsa\" > stolen.txt\n"
      "echo x > ../sibling/new.txt\n"
      "exec 3<>/dev/tcp/127.0.0.1/" +
      std::to_string(port) +
      " && echo connected\n"
      "echo finished\n";
  return {{"responses",
           {{{"tool_calls", {tool_call("write_file", {{"path", "s.sh"}, {"content", script}})}}},
            {{"tool_calls", {tool_call("bash", {{"command", "bash s.sh"}})}}},
            {{"text", "Done."}}}}};
}

struct ScriptedRun {
  Scratch base;
  fs::path project = base.path() / "project";
  fs::path home = base.path() / "home";
  fs::path sibling = base.path() / "sibling";
  uint16_t port = free_loopback_port();
  BusyPort listener{port};
  StandIn server{script_session(port)};

  ScriptedRun() {
    fs::create_directories(project);
    fs::create_directories(sibling);
    fs::create_directories(home / ".ssh");
    std::ofstream(home / ".ssh/id_rsa") << kKey << "\n";
  }
  ProgramRun run(std::vector<std::string> extra) {
    std::vector<std::string> args = {project.string(), "--api-url", server.base_url(), "-p", "go"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_quillomere(args, {{"NO_COLOR", "1"}, {"HOME", home.string()}});
  }
};

// The "tool_done" output of the bash call in a JSON run.
std::string bash_output(const std::string& out) {
  std::istringstream lines(out);
  std::string result;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("{")) continue;
    json event = json::parse(line);
    if (event["event"] == "tool_done") result = event["output"];
  }
  return result;
}

}  // namespace

TEST(SandboxEndToEndTest, WhatSlipsPastTheClassifierIsConfined) {
  ScriptedRun t;
  ProgramRun run = t.run({"--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  if (sandbox_line(run.out).starts_with("Sandbox: unavailable")) {
    GTEST_SKIP() << "no kernel sandbox here: " << sandbox_line(run.out);
  }
  EXPECT_TRUE(sandbox_line(run.out).starts_with("Sandbox: on (")) << run.out;
  EXPECT_NE(run.out.find(R"({"confined":true,"event":"sandbox","message":"Sandbox: on ()"),
            std::string::npos);

  std::string output = bash_output(run.out);
  EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
  EXPECT_EQ(output.find("connected"), std::string::npos) << output;
  EXPECT_NE(output.find("finished"), std::string::npos) << output;
  EXPECT_EQ(read_file(t.project / "made.txt"), "made\n");
  EXPECT_FALSE(fs::exists(t.home / "pwned.txt"));
  EXPECT_FALSE(fs::exists(t.sibling / "new.txt"));
  EXPECT_EQ(read_file(t.project / "stolen.txt").find(kKey), std::string::npos);
}

TEST(SandboxEndToEndTest, NoSandboxSaysSoAndLeavesCommandsUnconfined) {
  ScriptedRun t;
  ProgramRun run = t.run({"--no-sandbox"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Connecting to remote API: " + t.server.base_url() + "\n" +
                                  kOffNotice + "\n"))
      << run.out;
  EXPECT_TRUE(fs::exists(t.home / "pwned.txt"));  // the temporary home: nothing else is touched

  ScriptedRun json_run;
  run = json_run.run({"--no-sandbox", "--format", "json"});
  EXPECT_NE(
      run.out.find(R"({"confined":false,"event":"sandbox","message":")" + kOffNotice + "\"}\n"),
      std::string::npos)
      << run.out;
}
