/*
 * Tests History and HistoryBrowser against real files in temporary folders. HomeAt points HOME at
 * a test folder so that user_history_file resolves there, and it restores or unsets HOME
 * afterwards. mode_of and line_count inspect the file that results. The cases cover persistence,
 * private permissions, size bounds, blank and repeated entries, unusable homes and browsing.
 */
#include "tui/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "temp_dir.h"

namespace tui {
namespace {

namespace fs = std::filesystem;

// Sets HOME for the duration of a test (unsets it for nothing).
struct HomeAt {
  explicit HomeAt(std::optional<fs::path> home) {
    if (const char* old = getenv("HOME")) saved = old;
    // An empty optional unsets HOME, which makes user_history_file return nothing.
    home ? setenv("HOME", home->c_str(), 1) : unsetenv("HOME");
  }
  ~HomeAt() { saved ? setenv("HOME", saved->c_str(), 1) : unsetenv("HOME"); }
  std::optional<std::string> saved;
};

mode_t mode_of(const fs::path& path) {
  struct stat info;
  // A path that cannot be stat'ed yields 0, which fails the permission checks instead of crashing.
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

size_t line_count(const fs::path& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

}  // namespace

TEST(HistoryTest, KeptBetweenSessionsInAPrivateFileUnderHome) {
  TempDir home;
  HomeAt at(home.path());
  auto file = user_history_file();
  ASSERT_EQ(file, home / ".quillomere/history");
  {
    History first(file);
    EXPECT_TRUE(first.entries().empty());
    first.add("fix the \"build\"");
    first.add("two\nlines\twith a tab \xE4\xB8\xAD");
    // The repeat moves the first entry to the end, and reading the file back, which drops older
    // duplicates, also lists it last.
    first.add("fix the \"build\"");  // again: it becomes the newest
  }
  EXPECT_EQ(mode_of(home / ".quillomere"), 0700u);
  EXPECT_EQ(mode_of(*file), 0600u);
  History second(file);
  EXPECT_EQ(second.entries(),
            (std::vector<std::string>{"two\nlines\twith a tab \xE4\xB8\xAD", "fix the \"build\""}));
}

TEST(HistoryTest, AFileMadeByOthersIsMadePrivateAndItsBadLinesPassedOver) {
  TempDir home;
  // The non-JSON line and the JSON object are both skipped, and the file starts out readable by
  // others.
  fs::path file = home.write("state/history", "\"one\"\nnot json\n{\"a\":1}\n\"two\"\n");
  fs::permissions(file, fs::perms(0644));
  History history(file);
  EXPECT_EQ(history.entries(), (std::vector<std::string>{"one", "two"}));
  history.add("three");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(History(file).entries(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(HistoryTest, BoundedInMemoryAndOnFile) {
  TempDir home;
  fs::path file = home / "history";
  History history(file, /*limit=*/5);
  // With limit 5 the file is rewritten each time it passes 10 lines, for example at entries 11, 17
  // and 23. The directory check then confirms that no other file remains.
  for (int i = 1; i <= 23; ++i) history.add("entry " + std::to_string(i));
  std::vector<std::string> newest = {"entry 19", "entry 20", "entry 21", "entry 22", "entry 23"};
  EXPECT_EQ(history.entries(), newest);
  EXPECT_LE(line_count(file), 10u);  // shortened whenever it holds twice the limit
  EXPECT_EQ(History(file, 5).entries(), newest);
  EXPECT_EQ(mode_of(file), 0600u);
  for (const auto& entry : fs::directory_iterator(home.path())) {
    EXPECT_EQ(entry.path().filename(), "history");  // no temporary file left behind
  }
}

TEST(HistoryTest, TheDefaultLimitIsAThousand) {
  TempDir home;
  History history(home / "history");
  for (int i = 0; i < 1005; ++i) history.add(std::to_string(i));
  EXPECT_EQ(history.entries().size(), 1000u);
  // Entries 0 to 1004 under the limit of 1000 drop the five oldest, so "5" comes first.
  EXPECT_EQ(history.entries().front(), "5");
  EXPECT_EQ(History(home / "history").entries().size(), 1000u);
}

TEST(HistoryTest, BlankEntriesAndRepeatsOfTheNewestAreNotAdded) {
  History history;
  // Text that is only white space trims to empty and is ignored; the second "a" equals the newest
  // entry and is ignored too.
  history.add(" \n\t");
  history.add("a");
  history.add("a");
  history.add("b");
  EXPECT_EQ(history.entries(), (std::vector<std::string>{"a", "b"}));
}

TEST(HistoryTest, WithoutAUsableHomeTheSessionStillHasItsHistory) {
  {
    HomeAt at(std::nullopt);
    EXPECT_EQ(user_history_file(), std::nullopt);
    History history(user_history_file());
    history.add("kept for now");
    EXPECT_EQ(history.entries(), std::vector<std::string>{"kept for now"});
  }
  // A home that does not exist and /proc, where the folder cannot be created, both leave the
  // history working in memory.
  for (fs::path home : {fs::path("/nonexistent/quillomere-test-home"), fs::path("/proc")}) {
    HomeAt at(home);
    History history(user_history_file());
    history.add("one");
    history.add("two");
    EXPECT_EQ(history.entries(), (std::vector<std::string>{"one", "two"}));
  }
  // Without write permission on the folder the file cannot be created, so the entry lives only in
  // memory.
  if (geteuid() != 0) {  // root writes anywhere
    TempDir home;
    fs::create_directory(home / ".quillomere");
    fs::permissions(home / ".quillomere", fs::perms::owner_read | fs::perms::owner_exec);
    HomeAt at(home.path());
    History history(user_history_file());
    history.add("not saved");
    EXPECT_EQ(history.entries(), std::vector<std::string>{"not saved"});
    EXPECT_FALSE(fs::exists(home / ".quillomere/history"));
    fs::permissions(home / ".quillomere", fs::perms::owner_all);
  }
}

TEST(HistoryBrowserTest, KeepsTheTextTypedAndChangesUntilTheEnd) {
  History history;
  history.add("a");
  history.add("b");
  HistoryBrowser browser(history);
  // The browser starts on the typed text, so newer finds nothing.
  EXPECT_EQ(browser.newer("typed"), std::nullopt);
  EXPECT_EQ(browser.older("typed"), "b");
  EXPECT_EQ(browser.older("b changed"), "a");
  EXPECT_EQ(browser.older("a"), std::nullopt);
  // The edit made while "b" was shown comes back, while History itself is left unchanged.
  EXPECT_EQ(browser.newer("a"), "b changed");
  EXPECT_EQ(browser.newer("b changed"), "typed");
  EXPECT_EQ(history.entries(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace tui
