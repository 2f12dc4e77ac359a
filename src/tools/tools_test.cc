// The file tools and path confinement, on real files in temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.h"
#include "tools/mod.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Project {
  TempDir root;
  fs::path dir = root / "proj";
  Project() { fs::create_directory(dir); }
  ToolResult run(const std::string& tool, const json& args) {
    return execute(tool, args, dir, false);
  }
  std::string read(const std::string& name) const { return read_file(dir / name); }
  void write(const std::string& name, const std::string& text) const {
    root.write("proj/" + name, text);
  }
};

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
  };
  for (const auto& c : cases) {
    auto r = resolve_path(c.path, p.dir);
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
  EXPECT_TRUE(fs::is_empty(p.dir));
}

TEST(ReadFileTest, NumbersLinesInAWindow) {
  Project p;
  p.write("three.txt", "one\ntwo\nthree");
  p.write("crlf.txt", "a\r\nb\r\n");
  std::string many;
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
  EXPECT_EQ(p.run("read_file", {{"path", "sub"}}), failed("Error reading sub: Is a directory"));
  EXPECT_EQ(p.run("read_file", {{"path", "../x"}}),
            failed("Error: Path ../x is outside project directory"));
}

TEST(WriteFileTest, CreatesFoldersAndReplacesContent) {
  Project p;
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
  EXPECT_FALSE(fs::exists(p.root / "evil"));
}

TEST(WriteFileTest, KeepsPermissionsAndTheOldFileWhenWritingFails) {
  Project p;
  p.write("run.sh", "old");
  fs::permissions(p.dir / "run.sh", fs::perms(0750));
  EXPECT_TRUE(p.run("write_file", {{"path", "run.sh"}, {"content", "new"}}).success);
  EXPECT_EQ(fs::status(p.dir / "run.sh").permissions() & fs::perms::mask, fs::perms(0750));

  p.write("locked/keep.txt", "precious");
  fs::permissions(p.dir / "locked", fs::perms(0555));
  if (::access((p.dir / "locked").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
  ToolResult r = p.run("write_file", {{"path", "locked/keep.txt"}, {"content", "lost?"}});
  EXPECT_EQ(r, failed("Error writing locked/keep.txt: Permission denied"));
  EXPECT_EQ(p.read("locked/keep.txt"), "precious");
}

TEST(EditFileTest, ReplacesTheOneOccurrence) {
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
  for (auto& c : cases) {
    Project p;
    p.write("f.txt", c.before);
    c.args["path"] = "f.txt";
    EXPECT_EQ(p.run("edit_file", c.args), c.result) << c.before;
    EXPECT_EQ(p.read("f.txt"), c.after);
  }
}

TEST(LsTest, ListsSortedEntriesWithMarkers) {
  Project p;
  p.write("b.txt", "");
  p.write("A.md", "");
  p.write(".env", "");
  p.write("src/main.c", "");
  fs::create_directory(p.dir / "empty");
  fs::create_directory_symlink(p.dir / "src", p.dir / "link");
  p.write("notes.txt", "");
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

}  // namespace tools
