// The file tools and path confinement, on real files in temporary folders.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "temp_dir.h"
#include "tools/command_policy.h"
#include "tools/mod.h"
#include "tools/swap_race_test.h"

namespace tools {

// gtest finds this through argument-dependent lookup, so failure messages print a ToolResult as
// ok("...") or failed("...") instead of raw bytes. That is why it sits in namespace tools.
void PrintTo(const ToolResult& r, std::ostream* os) {
  *os << (r.success ? "ok(" : "failed(") << testing::PrintToString(r.output) << ")";
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A temporary root holding the project folder proj, so a test can place files beside the project,
// outside it, in the same root.
struct Project {
  TempDir root;
  fs::path dir = root / "proj";
  Project() { fs::create_directory(dir); }
  // Each call builds a fresh CommandPolicy and ToolContext, so only the files carry state from one
  // tool call to the next.
  ToolResult run(const std::string& tool, const json& args) {
    CommandPolicy policy;
    ToolContext context{dir, policy};
    return execute(tool, args, context);
  }
  std::string read(const std::string& name) const { return read_file(dir / name); }
  // Parent folders are made as needed, which tests rely on for names like src/main.c and
  // locked/keep.txt.
  void write(const std::string& name, const std::string& text) const {
    root.write("proj/" + name, text);
  }
  // Runs a harmless shell command in the project folder.
  int shell(const std::string& command) const {
    // The folder path is put in single quotes for the shell. The result is std::system's status,
    // which is 0 when the command succeeded.
    return std::system(("cd '" + dir.string() + "' && " + command).c_str());
  }
};

// This is the full text a tool returns, with the "Error: " prefix. resolve_path's own message,
// checked in ResolvePathTest, lacks that prefix.
std::string outside(const std::string& path) {
  return "Error: Path " + path + " is outside project directory";
}

// The names and contents of the files in a folder, to see that nothing changed.
std::string snapshot(const fs::path& dir) {
  std::string out;
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path());
  // Sorting makes the text independent of directory iteration order, so two snapshots of an
  // unchanged folder compare equal.
  std::sort(entries.begin(), entries.end());
  for (const auto& e : entries) out += e.filename().string() + "=" + read_file(e) + ";";
  return out;
}

}  // namespace

TEST(ResolvePathTest, ConfinesPathsToTheProject) {
  Project p;
  p.write("a.txt", "x");
  fs::create_directory(p.root / "outside");
  p.root.write("outside/f", "secret");
  fs::create_symlink(p.root / "outside", p.dir / "out-link");
  fs::create_symlink(p.root / "outside" / "f", p.dir / "out-file");
  fs::create_symlink(p.dir / "a.txt", p.dir / "in-link");
  fs::create_symlink(p.dir / "missing-target", p.dir / "dangling");
  std::string abs_inside = (p.dir / "a.txt").string();
  // When ok is true, resolved is the expected path below the project, with "" meaning the project
  // folder itself. Otherwise it is the exact error. A name that does not exist is dropped again by
  // a following "..", as in newdir/../notes.txt. Going above the project is refused unless the
  // path comes straight back into the same folder, as in ../proj/a.txt. A dangling link fails with
  // the system's text.
  struct Case {
    std::string path;
    std::string resolved;  // relative to the project, or an error text
    bool ok;
  } cases[] = {
      {"a.txt", "a.txt", true},
      {abs_inside, "a.txt", true},
      {".", "", true},
      {"", "", true},
      {"new/deeper/file.txt", "new/deeper/file.txt", true},
      {"in-link", "a.txt", true},
      {"newdir/../notes.txt", "notes.txt", true},
      {"./newdir/./x/../y", "newdir/y", true},
      {"../x", "Path ../x is outside project directory", false},
      {"/etc/hosts", "Path /etc/hosts is outside project directory", false},
      {"out-link/new.txt", "Path out-link/new.txt is outside project directory", false},
      {"out-file", "Path out-file is outside project directory", false},
      {"newdir/../../escape", "Path newdir/../../escape is outside project directory", false},
      {"dangling", "No such file or directory", false},
      {"nope/../out-link/new.txt", "Path nope/../out-link/new.txt is outside project directory",
       false},
      {"../proj/a.txt", "a.txt", true},
      {"out-link/../proj/a.txt", "a.txt", true},
      {"../PROJ/a.txt", "Path ../PROJ/a.txt is outside project directory", false},
      {std::string("a\0b", 3), "Path contains a NUL character, which no file name can hold", false},
  };
  for (const auto& c : cases) {
    auto r = resolve_path(c.path, p.dir);
    // ASSERT stops at the first case whose success differs, since calling value() or error() on
    // the wrong kind of result would be meaningless.
    ASSERT_EQ(r.ok(), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(r.value(), c.resolved.empty() ? p.dir : p.dir / c.resolved) << c.path;
    } else {
      EXPECT_EQ(r.error().message(), c.resolved) << c.path;
    }
  }
}

TEST(DispatchTest, UnknownToolsAndMissingParameters) {
  Project p;
  // Tool names match exactly, so Read_File is unknown. A parameter of the wrong JSON type, like
  // path 3, counts as missing, and so does every parameter when the arguments are an array.
  struct Case {
    std::string tool;
    json args;
    std::string output;
  } cases[] = {
      {"Read_File", json::object(), "Unknown tool: Read_File"},
      {"grep", json::object(), "Unknown tool: grep"},
      {"read_file", json::object(), "Missing required parameter: path"},
      {"read_file", {{"path", 3}}, "Missing required parameter: path"},
      {"write_file", {{"content", "x"}}, "Missing required parameter: path"},
      {"write_file", {{"path", "a"}}, "Missing required parameter: content"},
      {"edit_file", {{"new_string", "x"}}, "Missing required parameter: path"},
      {"edit_file", {{"path", "a"}, {"new_string", "x"}}, "Missing required parameter: old_string"},
      {"edit_file", {{"path", "a"}, {"old_string", "x"}}, "Missing required parameter: new_string"},
      {"bash", json::array(), "Missing required parameter: command"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.run(c.tool, c.args), failed(c.output)) << c.tool;
  // None of these failed calls may leave anything behind in the project.
  EXPECT_TRUE(fs::is_empty(p.dir));
}

TEST(ReadFileTest, NumbersLinesInAWindow) {
  Project p;
  // No final newline, so the last line must still be shown.
  p.write("three.txt", "one\ntwo\nthree");
  p.write("crlf.txt", "a\r\nb\r\n");
  std::string many;
  // 12345 lines, so the last number is wider than the four columns the smaller numbers are padded
  // to, and it is printed whole.
  for (int i = 1; i <= 12345; ++i) many += "x\n";
  p.write("many.txt", many);
  struct Case {
    json args;
    std::string output;
  } cases[] = {
      {{{"path", "three.txt"}}, "   1: one\n   2: two\n   3: three"},
      {{{"path", "three.txt"}, {"start_line", 2}, {"end_line", 2}}, "   2: two"},
      {{{"path", "three.txt"}, {"start_line", 10}}, ""},
      {{{"path", "three.txt"}, {"end_line", 0}}, ""},
      {{{"path", "three.txt"}, {"start_line", 0}, {"end_line", 1}}, "   1: one"},
      {{{"path", "three.txt"}, {"start_line", -2}, {"end_line", "2"}},
       "   1: one\n   2: two\n   3: three"},
      {{{"path", "three.txt"}, {"start_line", 2.0}}, "   1: one\n   2: two\n   3: three"},
      {{{"path", "crlf.txt"}}, "   1: a\n   2: b"},
      {{{"path", "many.txt"}, {"start_line", 12345}}, "12345: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.run("read_file", c.args), ok(c.output)) << c.args.dump();
}

TEST(ReadFileTest, ReportsUnreadableFiles) {
  Project p;
  p.write("bin.dat", "\xFF\xFE\x00x");
  fs::create_directory(p.dir / "sub");
  EXPECT_EQ(p.run("read_file", {{"path", "bin.dat"}}),
            failed("Error reading bin.dat: stream did not contain valid UTF-8"));
  EXPECT_EQ(p.run("read_file", {{"path", "nope.txt"}}),
            failed("Error reading nope.txt: No such file or directory"));
  // A folder resolves fine, so the failure comes from opening it, reported with "Error reading"
  // and the system's text.
  EXPECT_EQ(p.run("read_file", {{"path", "sub"}}), failed("Error reading sub: Is a directory"));
  // A resolve failure is reported with the plain "Error: " prefix, not "Error reading".
  EXPECT_EQ(p.run("read_file", {{"path", "../x"}}),
            failed("Error: Path ../x is outside project directory"));
}

TEST(WriteFileTest, CreatesFoldersAndReplacesContent) {
  Project p;
  // The line count follows the newlines: "one\ntwo\n" counts 2, "x" counts 1, and "" counts 0
  // while still creating the file.
  EXPECT_EQ(p.run("write_file", {{"path", "a/b/c.txt"}, {"content", "one\ntwo\n"}}),
            ok("Wrote 2 lines to a/b/c.txt"));
  EXPECT_EQ(p.read("a/b/c.txt"), "one\ntwo\n");
  EXPECT_EQ(p.run("write_file", {{"path", "a/b/c.txt"}, {"content", "x"}}),
            ok("Wrote 1 lines to a/b/c.txt"));
  EXPECT_EQ(p.read("a/b/c.txt"), "x");
  EXPECT_EQ(p.run("write_file", {{"path", "empty"}, {"content", ""}}),
            ok("Wrote 0 lines to empty"));
  EXPECT_TRUE(fs::exists(p.dir / "empty"));
  EXPECT_EQ(p.run("write_file", {{"path", "../evil"}, {"content", "x"}}),
            failed("Error: Path ../evil is outside project directory"));
  // Nothing was created beside the project either.
  EXPECT_FALSE(fs::exists(p.root / "evil"));
}

TEST(WriteFileTest, KeepsPermissionsAndTheOldFileWhenWritingFails) {
  Project p;
  p.write("run.sh", "old");
  // Group and execute bits, which the replacement must keep.
  fs::permissions(p.dir / "run.sh", fs::perms(0750));
  EXPECT_TRUE(p.run("write_file", {{"path", "run.sh"}, {"content", "new"}}).success);
  EXPECT_EQ(fs::status(p.dir / "run.sh").permissions() & fs::perms::mask, fs::perms(0750));

  p.write("locked/keep.txt", "precious");
  // A folder without write permission, so replacing the file inside it must fail.
  fs::permissions(p.dir / "locked", fs::perms(0555));
  // Permission checks do not stop root, so the test is skipped when the folder is still writable.
  if (::access((p.dir / "locked").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
  ToolResult r = p.run("write_file", {{"path", "locked/keep.txt"}, {"content", "lost?"}});
  EXPECT_EQ(r, failed("Error writing locked/keep.txt: Permission denied"));
  // The failed write leaves the old content in place.
  EXPECT_EQ(p.read("locked/keep.txt"), "precious");
}

TEST(EditFileTest, ReplacesTheOneOccurrence) {
  // The count in "Replaced N lines" follows new_string, and "at line N" is where old_string
  // starts. Occurrences of old_string are counted without overlap, so "aa" in "aaaa" counts 2. An
  // empty old_string is unique only in an empty file, where it replaces the whole content.
  struct Case {
    std::string before;
    json args;
    ToolResult result;
    std::string after;
  } cases[] = {
      {"a\nb\nxx middle\n",
       {{"old_string", "middle"}, {"new_string", "centre\nline"}},
       ok("Replaced 2 lines at line 3 in f.txt"),
       "a\nb\nxx centre\nline\n"},
      {"start here",
       {{"old_string", "start"}, {"new_string", "begin"}},
       ok("Replaced 1 lines at line 1 in f.txt"),
       "begin here"},
      {"keep cut keep",
       {{"old_string", "cut "}, {"new_string", ""}},
       ok("Replaced 0 lines at line 1 in f.txt"),
       "keep keep"},
      {"dup dup",
       {{"old_string", "dup"}, {"new_string", "x"}},
       failed("Error: old_string found 2 times in f.txt. It must be unique. Add more context to "
              "make it unique."),
       "dup dup"},
      {"aaaa",
       {{"old_string", "aa"}, {"new_string", "x"}},
       failed("Error: old_string found 2 times in f.txt. It must be unique. Add more context to "
              "make it unique."),
       "aaaa"},
      {"abc",
       {{"old_string", "zzz"}, {"new_string", "x"}},
       failed("Error: old_string not found in f.txt. Make sure it matches exactly."),
       "abc"},
      {"",
       {{"old_string", ""}, {"new_string", "whole\n"}},
       ok("Replaced 1 lines at line 1 in f.txt"),
       "whole\n"},
      {"h\xC3\xA9",
       {{"old_string", ""}, {"new_string", "x"}},
       failed("Error: old_string found 3 times in f.txt. It must be unique. Add more context to "
              "make it unique."),
       "h\xC3\xA9"},
  };
  // Each case gets its own Project, so a refused edit is checked against the file as written.
  for (auto& c : cases) {
    Project p;
    p.write("f.txt", c.before);
    // The path is added here, which is why the cases are not const.
    c.args["path"] = "f.txt";
    EXPECT_EQ(p.run("edit_file", c.args), c.result) << c.before;
    EXPECT_EQ(p.read("f.txt"), c.after);
  }
}

TEST(LsTest, ListsSortedEntriesWithMarkers) {
  Project p;
  p.write("b.txt", "");
  p.write("A.md", "");
  // Hidden names are listed too, and sorting is by bytes, so ".env" and "A.md" come before
  // "b.txt".
  p.write(".env", "");
  p.write("src/main.c", "");
  fs::create_directory(p.dir / "empty");
  // A link is marked "@" in a listing, yet listing the link itself follows it to src.
  fs::create_directory_symlink(p.dir / "src", p.dir / "link");
  p.write("notes.txt", "");
  // A path that is not a string lists the project folder, as if it were absent.
  struct Case {
    json args;
    ToolResult result;
  } cases[] = {
      {json::object(), ok(".env\nA.md\nb.txt\nempty/\nlink@\nnotes.txt\nsrc/")},
      {{{"path", 42}}, ok(".env\nA.md\nb.txt\nempty/\nlink@\nnotes.txt\nsrc/")},
      {{{"path", "link"}}, ok("main.c")},
      {{{"path", "empty"}}, ok("(empty directory)")},
      {{{"path", "nothing"}}, failed("Directory not found: nothing")},
      {{{"path", "notes.txt"}}, failed("notes.txt is not a directory")},
      {{{"path", "/"}}, failed("Error: Path / is outside project directory")},
  };
  for (const auto& c : cases) EXPECT_EQ(p.run("ls", c.args), c.result) << c.args.dump();
}

// Links made by a real command, links made here, "..", absolute paths and
// letter case: nothing outside the project is read, listed or changed.
TEST(ConfinementTest, LinksAndDotDotNeverLeadOutside) {
  Project p;
  p.root.write("outside/f.txt", "secret");
  // Differs from proj only in letter case, to show that folders are matched by identity, not by
  // name.
  p.root.write("PROJ/a.txt", "another project");  // differs from proj only in case
  p.write("a.txt", "mine\n");
  p.write("sub/b.txt", "b\n");
  // Links with relative targets made by a real command, next to the absolute ones made below.
  ASSERT_EQ(p.shell("ln -s ../outside out && ln -s ../outside/f.txt out-file && ln -s .. up"), 0);
  fs::create_symlink(p.root / "outside", p.dir / "out-abs");
  fs::create_symlink(p.dir / "sub", p.dir / "sub-abs");
  const std::string upper_abs = (p.root / "PROJ/a.txt").string();
  const json edit = {{"old_string", "secret"}, {"new_string", "changed"}};
  // Merges the edit parameters into a case's arguments.
  auto with = [](json args, const json& more) {
    args.update(more);
    return args;
  };
  // Cases run in order and share one project. The last ls shows new/ because the earlier write to
  // sub-abs/new/w.txt made it. "up/proj/sub/b.txt" succeeds because it leaves through the link and
  // comes back into the same folder. "new/../ok.txt" writes ok.txt without creating new.
  struct Case {
    std::string tool;
    json args;
    ToolResult result;
  } cases[] = {
      {"read_file", {{"path", "out/f.txt"}}, failed(outside("out/f.txt"))},
      {"read_file", {{"path", "out-file"}}, failed(outside("out-file"))},
      {"read_file", {{"path", "nope/../out/f.txt"}}, failed(outside("nope/../out/f.txt"))},
      {"read_file", {{"path", "nope/../out-abs/f.txt"}}, failed(outside("nope/../out-abs/f.txt"))},
      {"read_file",
       {{"path", "sub/../../outside/f.txt"}},
       failed(outside("sub/../../outside/f.txt"))},
      {"read_file", {{"path", "up/outside/f.txt"}}, failed(outside("up/outside/f.txt"))},
      {"read_file", {{"path", "../PROJ/a.txt"}}, failed(outside("../PROJ/a.txt"))},
      {"read_file", {{"path", upper_abs}}, failed(outside(upper_abs))},
      {"read_file", {{"path", "A.TXT"}}, failed("Error reading A.TXT: No such file or directory")},
      {"read_file", {{"path", "../proj/a.txt"}}, ok("   1: mine")},
      {"read_file", {{"path", "out/../proj/a.txt"}}, ok("   1: mine")},
      {"read_file", {{"path", "up/proj/sub/b.txt"}}, ok("   1: b")},
      {"read_file", {{"path", "sub-abs/b.txt"}}, ok("   1: b")},
      {"write_file",
       {{"path", "nope/../out/w.txt"}, {"content", "x"}},
       failed(outside("nope/../out/w.txt"))},
      {"write_file", {{"path", "out/w.txt"}, {"content", "x"}}, failed(outside("out/w.txt"))},
      {"write_file", {{"path", "out-file"}, {"content", "x"}}, failed(outside("out-file"))},
      {"write_file",
       {{"path", "nope/../../w.txt"}, {"content", "x"}},
       failed(outside("nope/../../w.txt"))},
      {"write_file",
       {{"path", "new/../ok.txt"}, {"content", "x"}},
       ok("Wrote 1 lines to new/../ok.txt")},
      {"write_file",
       {{"path", "sub-abs/new/w.txt"}, {"content", "x"}},
       ok("Wrote 1 lines to sub-abs/new/w.txt")},
      {"edit_file", with({{"path", "nope/../out/f.txt"}}, edit),
       failed(outside("nope/../out/f.txt"))},
      {"edit_file", with({{"path", "out-file"}}, edit), failed(outside("out-file"))},
      {"ls", {{"path", "out"}}, failed(outside("out"))},
      {"ls", {{"path", "nope/../out"}}, failed(outside("nope/../out"))},
      {"ls", {{"path", "up"}}, failed(outside("up"))},
      {"ls", {{"path", "../PROJ"}}, failed(outside("../PROJ"))},
      {"ls", {{"path", "up/proj/sub"}}, ok("b.txt\nnew/")},  // new/ was made above
  };
  for (const auto& c : cases) EXPECT_EQ(p.run(c.tool, c.args), c.result) << c.args.dump();
  // The tools must have read nothing outside the project, and must have changed nothing there
  // either.
  EXPECT_EQ(snapshot(p.root / "outside"), "f.txt=secret;");
  EXPECT_EQ(snapshot(p.root / "PROJ"), "a.txt=another project;");
  EXPECT_EQ(p.read("ok.txt"), "x");
  // The name dropped by ".." was never created.
  EXPECT_FALSE(fs::exists(p.dir / "new"));
  EXPECT_EQ(p.read("sub/new/w.txt"), "x");
}

// A folder of the project is swapped for a link to the outside over and over
// while every file tool works in it.
TEST(ConfinementTest, AFolderSwappedForALinkNeverLeadsOutside) {
  Project p;
  p.root.write("outside/f.txt", "secret");
  p.root.write("outside/e.txt", "edit-me");
  p.root.write("outside/only-outside.txt", "");
  p.write("d/f.txt", "inside");
  p.write("d/e.txt", "edit-me");
  // A relative link, so after an exchange d leads to ../outside.
  fs::create_symlink("../outside", p.dir / "swap");
  const std::string before = snapshot(p.root / "outside");
  int succeeded = 0;
  {
    // The Swapper's destructor stops and joins the thread at the end of this block, before the
    // outside folder is compared.
    Swapper swapper(p.dir / "d", p.dir / "swap");
    for (int i = 0; i < 300; ++i) {
      ToolResult read = p.run("read_file", {{"path", "d/f.txt"}});
      if (read.success) {
        // A read may fail while d is the link, but any success must show the inside content.
        ASSERT_EQ(read.output, "   1: inside");
      }
      ToolResult listed = p.run("ls", {{"path", "d"}});
      if (listed.success) {
        ASSERT_EQ(listed.output.find("only-outside"), std::string::npos);
      }
      // These results are ignored, and only the final snapshot of the outside folder judges them.
      p.run("write_file", {{"path", "d/w.txt"}, {"content", "x"}});
      p.run("edit_file",
            {{"path", "d/e.txt"}, {"old_string", "edit-me"}, {"new_string", "edit-me+"}});
      // The bools add as 0 or 1.
      succeeded += read.success + listed.success;
    }
    // A failed swap ends the swapping, so later rounds would test nothing.
    ASSERT_EQ(swapper.error(), 0) << "renameat2: " << std::strerror(swapper.error());
    EXPECT_GT(swapper.swaps(), 0);
  }
  // At least one call succeeded, so the tools were really exercised, not just refused every time.
  EXPECT_GT(succeeded, 0);
  EXPECT_EQ(snapshot(p.root / "outside"), before);
}

TEST(FileToolsTest, RefuseFilesThatAreNotRegularWithoutWaiting) {
  Project p;
  // A FIFO with no writer. The expected results require refusal rather than waiting on it.
  ASSERT_EQ(::mkfifo((p.dir / "pipe").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  // Zeroed, so the copied path stays NUL-terminated. The size check below leaves room for that
  // terminator.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (p.dir / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  // Binding creates the socket file in the project.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string tool;
    json args;
    ToolResult result;
  } cases[] = {
      {"read_file", {{"path", "pipe"}}, failed("Error reading pipe: Not a regular file (FIFO)")},
      {"edit_file",
       {{"path", "pipe"}, {"old_string", "a"}, {"new_string", "b"}},
       failed("Error reading pipe: Not a regular file (FIFO)")},
      {"read_file", {{"path", "sock"}}, failed("Error reading sock: Not a regular file (socket)")},
      {"edit_file",
       {{"path", "sock"}, {"old_string", "a"}, {"new_string", "b"}},
       failed("Error reading sock: Not a regular file (socket)")},
      {"ls", {{"path", "pipe"}}, failed("pipe is not a directory")},
  };
  for (const auto& c : cases) EXPECT_EQ(p.run(c.tool, c.args), c.result) << c.args.dump();
  ::close(sock);
  // The FIFO is still there after the tools refused it.
  EXPECT_TRUE(fs::is_fifo(p.dir / "pipe"));
}

TEST(FileToolsTest, LeaveFilesWithoutWritePermissionAlone) {
  Project p;
  p.write("ro.txt", "keep\n");
  // A read-only file in a writable folder.
  fs::permissions(p.dir / "ro.txt", fs::perms(0444));
  EXPECT_EQ(p.run("write_file", {{"path", "ro.txt"}, {"content", "lost"}}),
            failed("Error writing ro.txt: Permission denied"));
  EXPECT_EQ(p.run("edit_file", {{"path", "ro.txt"}, {"old_string", "keep"}, {"new_string", "x"}}),
            failed("Error writing ro.txt: Permission denied"));
  // Reading is still allowed.
  EXPECT_EQ(p.run("read_file", {{"path", "ro.txt"}}), ok("   1: keep"));
  EXPECT_EQ(p.read("ro.txt"), "keep\n");
  EXPECT_EQ(fs::status(p.dir / "ro.txt").permissions() & fs::perms::mask, fs::perms(0444));
  // Only ro.txt is present with its old content, so no temporary file was left behind.
  EXPECT_EQ(snapshot(p.dir), "ro.txt=keep\n;");  // no temporary file left behind
}

TEST(FileToolsTest, RefusePathsWithNul) {
  Project p;
  const std::string path("a\0b", 3);
  const ToolResult refused =
      failed("Error: Path contains a NUL character, which no file name can hold");
  EXPECT_EQ(p.run("read_file", {{"path", path}}), refused);
  EXPECT_EQ(p.run("write_file", {{"path", path}, {"content", "x"}}), refused);
  EXPECT_EQ(p.run("edit_file", {{"path", path}, {"old_string", "x"}, {"new_string", "y"}}),
            refused);
  EXPECT_EQ(p.run("ls", {{"path", path}}), refused);
  // No tool created anything for the refused path.
  EXPECT_TRUE(fs::is_empty(p.dir));
}

TEST(ReadFileTest, KeepsOnlyTheWindowOfALargeFile) {
  Project p;
  // 3 << 20 is 3 MiB of 'x' on a single line.
  const std::string huge_line(3 << 20, 'x');
  p.write("one-line.txt", huge_line);
  p.write("around.txt", "short\n" + huge_line + "\nend\n");
  std::string many;
  // 200000 lines of 11 bytes is 2,200,000 bytes, more than the 1 MiB the answer may hold.
  for (int i = 0; i < 200000; ++i) many += "0123456789\n";
  p.write("many.txt", many);
  // A long line is kept up to 4096 bytes, followed by this marker.
  const std::string cut = std::string(4096, 'x') + " [... line cut at 4096 bytes]";
  EXPECT_EQ(p.run("read_file", {{"path", "one-line.txt"}}), ok("   1: " + cut));
  EXPECT_EQ(p.run("read_file", {{"path", "around.txt"}}),
            ok("   1: short\n   2: " + cut + "\n   3: end"));
  // Starting after the long line shows only the line after it.
  EXPECT_EQ(p.run("read_file", {{"path", "around.txt"}, {"start_line", 3}}), ok("   3: end"));

  ToolResult r = p.run("read_file", {{"path", "many.txt"}});
  ASSERT_TRUE(r.success);
  // The answer stays within 1 MiB, plus a small allowance for the marker line.
  EXPECT_LE(r.output.size(), (1u << 20) + 100);
  // Each line shown ends with a newline and the marker line does not, so this count is the number
  // of lines shown. The marker must tell the reader to go on at the line after them.
  size_t shown = std::count(r.output.begin(), r.output.end(), '\n');
  EXPECT_EQ(
      r.output.substr(r.output.rfind('\n') + 1),
      fmt::format("[... output cut at 1048576 bytes; read on with start_line {}]", shown + 1));
  // The last line can still be read directly by starting there.
  EXPECT_EQ(p.run("read_file", {{"path", "many.txt"}, {"start_line", 200000}}),
            ok("200000: 0123456789"));
}

}  // namespace tools
