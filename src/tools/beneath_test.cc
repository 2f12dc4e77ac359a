// Confined opening below a folder: the kernel's way and the component walk
// must give the same answers, and no link, ".." or swap may lead outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "temp_dir.h"
#include "tools/beneath.h"
#include "tools/swap_race_test.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

using OpenFn = UniqueFd (*)(int, const std::string&, int, mode_t);

// Every case runs through both the kernel path and the component walk, so the two must answer
// alike.
struct Implementation {
  const char* name;
  OpenFn open;
} const kImplementations[] = {{"open_beneath", open_beneath}, {"walk_beneath", walk_beneath}};

// proj/ with files, folders and links of every kind, beside outside/.
struct Tree {
  TempDir root;
  fs::path proj = root / "proj";
  UniqueFd fd;
  Tree() {
    root.write("outside/secret.txt", "secret");
    root.write("proj/a.txt", "a");
    root.write("proj/sub/b.txt", "b");
    // Links of each kind: relative inside, climbing back to proj, leading out, absolute, looping
    // on itself, dangling inside and dangling out.
    fs::create_symlink("b.txt", proj / "sub/link-b");
    fs::create_symlink("..", proj / "sub/up");
    fs::create_symlink("sub", proj / "link-sub");
    fs::create_symlink("..", proj / "up");
    fs::create_symlink("../outside", proj / "out");
    fs::create_symlink(proj / "a.txt", proj / "abs");
    fs::create_symlink("loop", proj / "loop");
    fs::create_symlink("nothing", proj / "dangling");
    fs::create_symlink("../outside/new.txt", proj / "dangling-out");
    // The test opens proj itself with a plain open; only the paths below it are confined.
    fd = UniqueFd(::open(proj.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
};

std::string read_all(int fd) {
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Gives the error text, "opened" where there is nothing to read (a write-only or folder open), or
// what was read.
std::string outcome(const UniqueFd& fd, int flags) {
  if (!fd.valid()) return std::strerror(errno);
  if ((flags & O_ACCMODE) == O_WRONLY || (flags & O_DIRECTORY)) return "opened";
  return "read: " + read_all(fd.get());
}

TEST(BeneathTest, OpensOnlyBelowTheFolder) {
  // The "abs" link is refused although it points into proj, because any absolute target is
  // refused. "nope/../a.txt" fails because each name must exist before ".." undoes it. O_EXCL on
  // an existing link reports EEXIST rather than following it.
  const std::string exdev = std::strerror(EXDEV);
  const int kCreate = O_WRONLY | O_CREAT;
  struct Case {
    std::string path;
    int flags;
    std::string outcome;
  } cases[] = {
      {"a.txt", O_RDONLY, "read: a"},
      {"sub/b.txt", O_RDONLY, "read: b"},
      {"./sub//../a.txt", O_RDONLY, "read: a"},
      {"sub/link-b", O_RDONLY, "read: b"},
      {"link-sub/b.txt", O_RDONLY, "read: b"},
      {"link-sub/../a.txt", O_RDONLY, "read: a"},
      {"sub/up/a.txt", O_RDONLY, "read: a"},
      {"", O_RDONLY | O_DIRECTORY, "opened"},
      {"sub/up", O_RDONLY | O_DIRECTORY, "opened"},
      {"..", O_RDONLY | O_DIRECTORY, exdev},
      {"sub/../../outside/secret.txt", O_RDONLY, exdev},
      {"out/secret.txt", O_RDONLY, exdev},
      {"up/outside/secret.txt", O_RDONLY, exdev},
      {"sub/up/up/proj/a.txt", O_RDONLY, exdev},
      {"abs", O_RDONLY, exdev},
      {"/etc/passwd", O_RDONLY, exdev},
      {"loop", O_RDONLY, std::strerror(ELOOP)},
      {"dangling", O_RDONLY, std::strerror(ENOENT)},
      {"nope/../a.txt", O_RDONLY, std::strerror(ENOENT)},
      {"a.txt/x", O_RDONLY, std::strerror(ENOTDIR)},
      {"sub/link-b", O_RDONLY | O_NOFOLLOW, std::strerror(ELOOP)},
      {"new.txt", kCreate, "opened"},
      {"link-sub/new.txt", kCreate, "opened"},
      {"dangling", kCreate, "opened"},
      {"dangling-out", kCreate, exdev},
      {"out/new.txt", kCreate, exdev},
      {"abs", kCreate | O_EXCL, std::strerror(EEXIST)},
  };
  for (const auto& impl : kImplementations) {
    // A fresh tree per implementation, so files the first one created, such as "nothing", do not
    // change the second one's answers.
    Tree t;
    ASSERT_TRUE(t.fd.valid());
    for (const auto& c : cases) {
      // The 0644 mode matters only to the creating cases.
      UniqueFd fd = impl.open(t.fd.get(), c.path, c.flags, 0644);
      EXPECT_EQ(outcome(fd, c.flags), c.outcome) << impl.name << ": " << c.path;
    }
    EXPECT_TRUE(fs::exists(t.proj / "new.txt")) << impl.name;
    EXPECT_TRUE(fs::exists(t.proj / "sub/new.txt")) << impl.name;
    // Creating through the dangling link made its target inside proj.
    EXPECT_TRUE(fs::exists(t.proj / "nothing")) << impl.name;
    // The refused creations left nothing outside.
    EXPECT_FALSE(fs::exists(t.root / "outside/new.txt")) << impl.name;
  }
}

TEST(BeneathTest, AFolderSwappedForALinkNeverLeadsOutside) {
  for (const auto& impl : kImplementations) {
    TempDir root;
    root.write("outside/f.txt", "secret");
    root.write("proj/d/f.txt", "inside");
    fs::create_symlink("../outside", root / "proj/swap");
    UniqueFd proj(::open((root / "proj").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int inside = 0;
    {
      // While it lives, the Swapper works on proj/d and proj/swap, a link to the outside; every
      // open races it.
      Swapper swapper(root / "proj/d", root / "proj/swap");
      for (int i = 0; i < 2000; ++i) {
        // A failed open is allowed mid-swap; only a successful one must have stayed inside.
        UniqueFd fd = impl.open(proj.get(), "d/f.txt", O_RDONLY, 0);
        if (fd.valid()) {
          ASSERT_EQ(read_all(fd.get()), "inside") << impl.name;
          ++inside;
        }
        // Its result does not matter; the check after the loop is that nothing was created
        // outside.
        UniqueFd created = impl.open(proj.get(), "d/new.txt", O_WRONLY | O_CREAT, 0644);
      }
      // The swapper must have run without error and made swaps, or the race never happened.
      ASSERT_EQ(swapper.error(), 0) << "renameat2: " << std::strerror(swapper.error());
      EXPECT_GT(swapper.swaps(), 0);
    }
    // Some opens must succeed, or refusing everything would pass.
    EXPECT_GT(inside, 0) << impl.name;
    EXPECT_FALSE(fs::exists(root / "outside/new.txt")) << impl.name;
    EXPECT_EQ(root.read("outside/f.txt"), "secret");
  }
}

}  // namespace
}  // namespace tools
