// Where the program looks for llama-server, with copies of the built program
// placed in development and application-bundle layouts.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Expected standard error for a development build when no llama-server is found in any searched
// place; tests compare it byte for byte.
const char* const kInstall =
    "llama-server not found. Install it or provide --llama-server <path>.\n"
    "For development: brew install llama.cpp\n";
// Expected standard error when the executable sits in an .app bundle layout and its Contents/MacOS
// folder lacks llama-server, whatever other places hold one.
const char* const kPackaging =
    "llama-server not found in app bundle.\n"
    "The release build requires llama-server at Contents/MacOS/llama-server.\n"
    "This is a packaging error — run scripts/package-macos.sh to rebuild.\n";

struct Layout {
  TempDir root;
  fs::path home = root / "home";
  fs::path path_dir = root / "path";  // the only folder on PATH
  fs::path project = root / "project";
  fs::path exe;

  explicit Layout(const std::string& exe_location) {
    fs::create_directories(home);
    fs::create_directories(path_dir);
    fs::create_directories(project);
    // PATH holds only path_dir, so linking WHICH_PROGRAM there keeps a which tool reachable while
    // no llama-server from the machine can be found.
    fs::create_symlink(WHICH_PROGRAM, path_dir / "which");
    exe = root / exe_location;
    fs::create_directories(exe.parent_path());
    fs::copy_file(QUILLOMERE_BINARY, exe);
    fs::permissions(exe, fs::perms(0755));
  }

  void place_server(const fs::path& where) {
    fs::create_directories(where.parent_path());
    // Writes a shell script that just exits 0; root.write takes a path relative to the temporary
    // root, hence fs::relative.
    root.write(fs::relative(where, root.path()).string(), "#!/bin/sh\nexit 0\n");
    fs::permissions(where, fs::perms(0755));
  }

  ProgramRun run(bool with_home = true) {
    ProgramOptions options;
    // The model path does not exist, so a run can still fail after discovery; found() therefore
    // checks only that the not-found message is absent.
    options.args = {exe.string(), project.string(), "-p", "hi", "--model", "/no/such/model.gguf"};
    options.env = {{"PATH", path_dir.string()}, {"HOME", home.string()}};
    if (!with_home) options.env["HOME"] = std::nullopt;
    return run_program(options);
  }
};

bool found(const ProgramRun& run) {
  return run.err.find("llama-server not found") == std::string::npos;
}

}  // namespace

TEST(DiscoveryTest, DevelopmentBuildTriesBesideThenHomeThenPath) {
  {
    Layout l("dev/quillomere");
    ProgramRun run = l.run();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kInstall);
    EXPECT_EQ(run.out, "");
  }
  // Each place is tried alone in a fresh layout, so each must be enough by itself.
  for (const char* place :
       {"dev/llama-server", "home/.quillomere/bin/llama-server", "path/llama-server"}) {
    Layout l("dev/quillomere");
    l.place_server(l.root / place);
    EXPECT_TRUE(found(l.run())) << place;
  }
}

TEST(DiscoveryTest, ReleaseBundleWantsTheServerBesideTheExecutable) {
  Layout l("Quillomere.app/Contents/MacOS/quillomere");
  l.place_server(l.path_dir / "llama-server");
  l.place_server(l.home / ".quillomere/bin/llama-server");
  ProgramRun run = l.run();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kPackaging);
  l.place_server(l.root / "Quillomere.app/Contents/MacOS/llama-server");
  EXPECT_TRUE(found(l.run()));
}

TEST(DiscoveryTest, HomeMustBeSetWhenItIsNeeded) {
  Layout l("dev/quillomere");
  // No server is placed anywhere, so the search goes on to the home folder, where HOME is missing.
  ProgramRun run = l.run(/*with_home=*/false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "$HOME environment variable must be set\n");
}
