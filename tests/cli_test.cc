// The command line and the start-up checks, through the built program.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program with the arguments and returns its exit status, standard output and
// standard error.
ProgramRun quillomere(std::vector<std::string> args) {
  return run_quillomere(std::move(args));
}

// A remote address nothing listens on: accepted values get past the checks and
// fail later, at the first model call.
const char* const kNowhere = "http://127.0.0.1:9";

}  // namespace

TEST(CliTest, HelpListsEveryOptionWithItsText) {
  ProgramRun run = quillomere({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Each text is looked up as a substring of standard output, so the order and layout of the
  // options are not checked; the --api-url text is checked only up to its example.
  for (const char* text : {
           "Local AI coding agent. Quiet and quick.",
           "PROJECT",
           "Project directory to work in",
           "-p,--prompt PROMPT",
           "Non-interactive prompt mode: send one prompt, stream output, exit",
           "--playbook NAME",
           "Use the network-debug playbook (allows diagnostic commands like curl, dig, traceroute)",
           "--model MODEL",
           "Path to a custom GGUF model file (BYOM)",
           "--port PORT",
           "Port for llama-server (default: 8787)",
           "--llama-server LLAMA_SERVER",
           "Path to llama-server binary",
           "--api-url API_URL",
           "Connect to a remote OpenAI-compatible API instead of launching a local llama-server. "
           "Example: --api-url ",
           "--api-key-env NAME",
           "Environment variable holding the API key for --api-url, sent as a Bearer token. "
           "Default: QUILLOMERE_API_KEY, then OPENAI_API_KEY",
           "--model-name MODEL_NAME",
           "Model name to send in API requests (for llama-swap routing). Default: \"local\" for "
           "local llama-server",
           "--format FORMAT",
           "Output format. Use \"json\" for JSON-lines output (for machine consumption)",
           "--allow CAPABILITY",
           "Let shell commands use this capability without asking, for the whole run "
           "(repeatable; the names ostrel-classify prints, e.g. net-egress)",
           "--no-sandbox",
           "Run shell commands without the OS sandbox (they are only checked by the classifier, "
           "not confined)",
           "-V,--version",
       }) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

TEST(CliTest, VersionPrintsOnStandardOutput) {
  ProgramRun run = quillomere({"-V"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "quillomere 0.1.0\n");
  // Both spellings print only the name and version on standard output.
  EXPECT_EQ(quillomere({"--version"}).out, "quillomere 0.1.0\n");
}

TEST(CliTest, RejectedCommandLinesPrintUsageAndExit2) {
  TempDir project;
  // Each case is refused while the command line is parsed: 70000 is above the largest port number,
  // 65535, "abc" is not a number and -1 is negative. Every case exits with 2, prints usage on
  // standard error and prints nothing on standard output.
  std::vector<std::vector<std::string>> cases = {
      {"--port", "70000", project.path()},
      {"--port", "abc", project.path()},
      {"--port", "-1", project.path()},
      {},                                // PROJECT missing
      {"--frobnicate", project.path()},  // unknown option
      {"-x", project.path()},            // -p is the only short option
      {project.path(), "--prompt"},      // option without its value
  };
  for (const auto& args : cases) {
    ProgramRun run = quillomere(args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: quillomere"), std::string::npos) << run.err;
  }
}

// Start-up checks exit with 1 and print one exact line on standard error. Where two values are
// wrong, the line shows which check runs first: the directory before the format, the format before
// the playbook, the capability before the llama-server path.
TEST(CliTest, StartupChecksReportInOrderWithExactTexts) {
  TempDir dir;
  fs::path file = dir.write("notes.txt", "x");
  fs::create_directory(dir / "proj");
  // A link to a file is reported by the file's own path, so the directory check looks through the
  // link; a missing path is named as it was given, even when relative.
  fs::create_symlink(file, dir / "link-to-file");
  std::string missing = (dir / "nope").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{missing}, "Directory " + missing + " does not exist.\n"},
      {{missing, "--format", "xml"}, "Directory " + missing + " does not exist.\n"},
      {{"relative/nope"}, "Directory relative/nope does not exist.\n"},
      {{file.string()}, file.string() + " is not a directory.\n"},
      {{(dir / "link-to-file").string()}, file.string() + " is not a directory.\n"},
      {{(dir / "proj").string(), "--format", "JSON"},
       "Unknown format: JSON. Available: text, json\n"},
      {{(dir / "proj").string(), "--format", "xml", "--playbook", "x"},
       "Unknown format: xml. Available: text, json\n"},
      {{(dir / "proj").string(), "--playbook", "netdebug"},
       "Unknown playbook: netdebug. Available: network-debug\n"},
      {{(dir / "proj").string(), "--playbook", ""},
       "Unknown playbook: . Available: network-debug\n"},
      {{(dir / "proj").string(), "--allow", "net-egres", "--llama-server", missing},
       "Unknown capability: net-egres. Available: net-egress, net-ingress, git-remote-modify, "
       "write-inside-repo, write-outside-repo, delete-inside-repo, delete-outside-repo, "
       "read-secret-path, history-rewrite, exec-dynamic, process-signal, privilege-escalation, "
       "package-install\n"},
      {{(dir / "proj").string(), "--allow", "pipe-to-shell"},
       "pipe-to-shell cannot be allowed: piping a download into a shell is always refused\n"},
      {{(dir / "proj").string(), "--llama-server", missing},
       "llama-server not found at " + missing + "\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = quillomere(c.args);
    // Exit status 1 sets these failures apart from rejected command lines, which exit with 2.
    EXPECT_EQ(run.status, 1) << c.err;
    // The whole of standard error is compared, so any extra output fails the case.
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

// These values pass every check: a link to a directory as PROJECT, json output, the known
// playbook, and --allow repeated and given before PROJECT.
TEST(CliTest, AcceptedValuesGetPastTheChecks) {
  TempDir dir;
  fs::create_directory(dir / "proj");
  fs::create_directory_symlink(dir / "proj", dir / "link");
  std::string missing = (dir / "nope").string();
  std::vector<std::vector<std::string>> cases = {
      {(dir / "link").string(), "--api-url", kNowhere, "-p", "hi"},
      {(dir / "proj").string(), "--api-url", kNowhere, "-p", "hi", "--format", "json"},
      {(dir / "proj").string(), "--api-url", kNowhere, "-p", "hi", "--playbook", "network-debug"},
      {"--allow", "net-egress", (dir / "proj").string(), "--allow", "package-install", "--api-url",
       kNowhere, "-p", "hi"},
      // With an API URL the llama-server option is never examined.
      {(dir / "proj").string(), "--api-url", kNowhere, "-p", "hi", "--llama-server", missing},
  };
  for (const auto& args : cases) {
    ProgramRun run = quillomere(args);
    // Only status 2 is ruled out, because each run goes on to fail at the address where nothing
    // listens.
    EXPECT_NE(run.status, 2) << testing::PrintToString(args);
    // None of the start-up check messages may appear on standard error.
    for (const char* rejected : {"does not exist", "is not a directory", "Unknown format",
                                 "Unknown playbook", "llama-server not found"}) {
      EXPECT_EQ(run.err.find(rejected), std::string::npos) << run.err;
    }
  }
}
