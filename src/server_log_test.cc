// The server's log file, its place in the state folder, and the drained
// output whose last lines explain a failed start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "config.h"
#include "server_log.h"
#include "server_output.h"
#include "temp_dir.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Masks all permission bits, setuid, setgid and sticky included, so a comparison with 0700 is
// exact.
mode_t mode_of(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// HOME for the length of a test.
class HomeAs {
 public:
  // Remembers whether HOME was set and to what, so the destructor restores it or unsets it again;
  // nullopt unsets HOME for the test.
  explicit HomeAs(const std::optional<std::string>& home) {
    if (const char* before = getenv("HOME")) before_ = before;
    if (home) {
      setenv("HOME", home->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~HomeAs() {
    if (before_) {
      setenv("HOME", before_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> before_;
};

void write_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may take fewer bytes than offered, so the loop writes until all are in; a failing
    // ASSERT returns from this helper only.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

TEST(ServerLogTest, LogFileLivesInAPrivateStateFolderOnePerPort) {
  TempDir home;
  HomeAs as(home.path().string());
  // The logs folder is made beforehand with 0755, to show that log_file_for closes a folder it did
  // not create.
  fs::create_directories(home / ".quillomere" / "logs");
  fs::permissions(home / ".quillomere" / "logs", fs::perms(0755));

  auto file = log_file_for(config::DEFAULT_PORT);
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ(file.value(), home / ".quillomere" / "logs" / "llama-server.log");
  EXPECT_EQ(mode_of(home / ".quillomere" / "logs"), 0700u);
  auto other = log_file_for(9123);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.value(), home / ".quillomere" / "logs" / "llama-server-9123.log");
}

TEST(ServerLogTest, MadeFoldersArePrivate) {
  TempDir home;
  HomeAs as(home.path().string());
  ASSERT_TRUE(log_file_for(config::DEFAULT_PORT).ok());
  EXPECT_EQ(mode_of(home / ".quillomere"), 0700u);
  EXPECT_EQ(mode_of(home / ".quillomere" / "logs"), 0700u);
}

// Without HOME, the error text is exact; when HOME is a regular file, creating .quillomere under
// it fails with ENOTDIR.
TEST(ServerLogTest, NoHomeOrNoFolderMeansNoLog) {
  {
    HomeAs as(std::nullopt);
    auto file = log_file_for(config::DEFAULT_PORT);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message(), "$HOME environment variable must be set");
  }
  TempDir dir;
  fs::path not_a_folder = dir.write("home", "a file");
  HomeAs as(not_a_folder.string());
  auto file = log_file_for(config::DEFAULT_PORT);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(),
            "Cannot create " + (not_a_folder / ".quillomere").string() + ": Not a directory");
}

TEST(RotatingLogTest, BeginsAfreshPrivateAndRefusesWhatIsNotAFile) {
  TempDir dir;
  // The earlier log holds content and is readable by others, so both the truncation and the
  // tightened mode show.
  fs::path path = dir.write("server.log", "the last launch\n");
  dir.write("server.log.1", "older still\n");
  fs::permissions(path, fs::perms(0644));
  {
    auto log = RotatingLog::open(path, 1000);
    ASSERT_TRUE(log.ok()) << log.error().message();
    ASSERT_TRUE(log.value().write("fresh\n").ok());
  }
  EXPECT_EQ(read_file(path), "fresh\n");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(fs::exists(dir / "server.log.1"));

  // A fifo would hold the opening up, a link would lead elsewhere.
  fs::path fifo = dir / "fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(path, dir / "link.log");
  // Opening a fifo or a symbolic link fails, and the file the link points to keeps its contents.
  EXPECT_FALSE(RotatingLog::open(fifo).ok());
  EXPECT_FALSE(RotatingLog::open(dir / "link.log").ok());
  EXPECT_EQ(read_file(path), "fresh\n");
}

TEST(RotatingLogTest, StaysUnderItsCapKeepingTheNewestWholeLines) {
  TempDir dir;
  fs::path path = dir / "server.log";
  constexpr uint64_t kCap = 1000;
  std::string everything;
  {
    auto log = RotatingLog::open(path, kCap);
    ASSERT_TRUE(log.ok());
    for (int i = 0; i < 500; ++i) {
      std::string piece = "line " + std::to_string(i) + "\n";
      // Every seventh piece carries two lines in one write, so a turnover can split a single write
      // at a line boundary.
      if (i % 7 == 0) piece += "and a second line in the same write\n";
      everything += piece;
      ASSERT_TRUE(log.value().write(piece).ok());
    }
  }
  std::string current = read_file(path);
  std::string older = read_file(dir / "server.log.1");
  EXPECT_LE(current.size(), kCap);
  EXPECT_LE(older.size(), kCap);
  // Turnover happens only when the next small piece would not fit, so the set-aside file ends up
  // more than half full.
  EXPECT_GT(older.size(), kCap / 2);
  // The two files joined form the very end of everything written: nothing is lost between them,
  // and each starts on a whole line.
  EXPECT_TRUE(everything.ends_with(older + current));
  EXPECT_TRUE(current.starts_with("line ") || current.starts_with("and a")) << current;
  EXPECT_TRUE(older.starts_with("line ") || older.starts_with("and a")) << older;

  // One write larger than the cap: its newest part is kept.
  auto log = RotatingLog::open(path, kCap);
  ASSERT_TRUE(log.ok());
  std::string huge(3 * kCap, 'x');
  huge += "the end\n";
  ASSERT_TRUE(log.value().write(huge).ok());
  EXPECT_EQ(read_file(path), huge.substr(huge.size() - kCap));
}

TEST(ServerOutputTest, DrainsIntoTheLogAndTellsTheLastLines) {
  TempDir dir;
  // A 64 KiB cap, so the 1 MiB of filler forces turnovers while the pipe drains.
  auto log = RotatingLog::open(dir / "server.log", 64 << 10);
  ASSERT_TRUE(log.ok());
  auto started = ServerOutput::start(std::move(log).value());
  ASSERT_TRUE(started.ok()) << started.error().message();
  std::unique_ptr<ServerOutput> output = std::move(started).value();
  EXPECT_EQ(output->log_file(), dir / "server.log");

  // Far more than a pipe holds: the writer would wait for ever if nobody read.
  std::string filler;
  for (int i = 0; filler.size() < (1 << 20); ++i) {
    filler += "filler " + std::to_string(i) + "\n";
  }
  // Carriage returns, blank and whitespace-only lines, an escape sequence and a 1000-byte line
  // test how the last lines are cleaned up.
  std::string words =
      "load: 10%\rload: 50%\rload: 100%\r\n"
      "\n   \n"
      "gguf_init_from_file_impl: invalid magic characters: 'abcd', expected 'GGUF'\n"
      "colour \x1b[31mred\x1b[0m\n" +
      std::string(1000, 'w') + "\nmain: exiting due to model loading error\n\n";
  write_to(output->server_end(), filler + words);
  output->server_started();
  ASSERT_TRUE(output->wait_for_end(10s));

  std::string long_line = std::string(kShownLineBytes, 'w') + "…";
  // Blank lines are skipped, ESC shows as ␛, and the long line is cut at kShownLineBytes with "…"
  // after it.
  EXPECT_EQ(output->last_lines(4),
            (std::vector<std::string>{
                "gguf_init_from_file_impl: invalid magic characters: 'abcd', expected 'GGUF'",
                "colour ␛[31mred␛[0m", long_line, "main: exiting due to model loading error"}));
  // Of a line rewritten with "\r", only the text after the last one is kept.
  EXPECT_EQ(output->last_lines(5).front(), "load: 100%");
  std::string logged = read_file(dir / "server.log");
  EXPECT_LE(logged.size(), size_t{64} << 10);
  // The log keeps the raw bytes, escape codes and carriage returns included.
  EXPECT_TRUE(logged.ends_with(words));
}

TEST(ServerOutputTest, WithoutALogFileTheEndIsStillKept) {
  auto started = ServerOutput::start(std::nullopt);
  ASSERT_TRUE(started.ok());
  std::unique_ptr<ServerOutput> output = std::move(started).value();
  // Without a log file the last lines are still collected, and a final line without a newline
  // counts as a line.
  EXPECT_FALSE(output->log_file());
  write_to(output->server_end(), "only line, no newline");
  output->server_started();
  ASSERT_TRUE(output->wait_for_end(10s));
  EXPECT_EQ(output->last_lines(10), std::vector<std::string>{"only line, no newline"});
}

}  // namespace server
