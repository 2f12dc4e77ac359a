// The messages typed earlier, for Up and Down at the prompt: the newest last,
// at most a limit of them. With a file they outlive the session: read from it
// at the start, each new one appended at once (one JSON string per line, so a
// message keeps its line breaks), the file shortened now and then to the
// newest entries. The file and its folder are private to the user. A file that
// cannot be read or written leaves the history to this session alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

class History {
 public:
  static constexpr size_t kDefaultLimit = 1000;

  explicit History(std::optional<std::filesystem::path> file = std::nullopt,
                   size_t limit = kDefaultLimit);

  // Adds a message as the newest, unless it is blank; an equal older one goes.
  void add(std::string_view entry);
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  void keep_newest();
  void save(std::string_view entry);

  std::optional<std::filesystem::path> file_;
  size_t limit_;
  std::vector<std::string> entries_;
  size_t file_lines_ = 0;  // lines in the file as far as we know
};

// ~/.quillomere/history, or nothing when HOME is not set.
std::optional<std::filesystem::path> user_history_file();

// Walking through the history while one message is typed: the text being
// typed is kept, and so are changes made to an entry shown, until Enter.
class HistoryBrowser {
 public:
  explicit HistoryBrowser(const History& history);
  // The entry one older / newer than the one shown, which is left as `shown`;
  // nothing at either end.
  std::optional<std::string> older(std::string shown);
  std::optional<std::string> newer(std::string shown);

 private:
  std::vector<std::string> lines_;  // the entries, then the text being typed
  size_t at_;
};

}  // namespace tui
