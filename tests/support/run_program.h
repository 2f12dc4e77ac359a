// Runs a program to its end with chosen arguments, environment and standard
// input, and collects what it printed and how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
  bool timed_out = false;
};

struct ProgramOptions {
  std::vector<std::string> args;  // argv[0] is the program path
  // Variables to set (a value) or remove (nothing) on top of our own environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_text;
  std::filesystem::path cwd;
  std::chrono::milliseconds timeout{60000};
};

ProgramRun run_program(const ProgramOptions& options);

// The environment as a list of NAME=VALUE texts, with the changes applied.
// QUILLOMERE_API_KEY and OPENAI_API_KEY are left out unless a change sets them.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes);

// A program started without waiting for it: standard input is /dev/null, what
// it prints goes to files. Killed and collected when dropped while running.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const ProgramOptions& options);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end; the status as ProgramRun has it, or nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string out() const;
  std::string err() const;

 private:
  TempDir output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs the built quillomere with the arguments (argv[0] is added).
ProgramRun run_quillomere(std::vector<std::string> args,
                          std::map<std::string, std::optional<std::string>> env = {},
                          std::string stdin_text = "");
// The same, started in the background.
std::unique_ptr<BackgroundProgram> start_quillomere(
    std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {});

// The start-up line about the sandbox in a run's output, with its newline;
// what it says depends on the machine's kernel. Empty when there is none.
std::string sandbox_line(const std::string& out);
