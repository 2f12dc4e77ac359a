/*
 * Keeps the prompt history in memory and in a file holding one JSON string per line. The
 * constructor reads and deduplicates the file. add updates memory and then appends through save.
 * save rewrites the file to the newest limit entries once its line count passes twice the limit.
 * HistoryBrowser works on a copy of the entries plus a slot for the text being typed.
 */
#include "tui/history.h"

#include <fstream>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "config.h"
#include "error.h"
#include "private_files.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace tui {
namespace {

using nlohmann::json;

// Longer messages (large pastes) stay out of the file.
constexpr size_t kLongestSaved = 64 * 1024;

// Removes the older of equal entries.
void drop_repeats(std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  // Walking from newest to oldest keeps the newest copy of each entry; kept is then reversed so
  // the oldest comes first.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.insert(*it).second) kept.push_back(std::move(*it));
  }
  entries.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

// The entries of a history file, oldest first, each once; lines that are not
// a JSON string are passed over.
std::vector<std::string> read_entries(const fs::path& file, size_t* lines) {
  std::vector<std::string> entries;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  *lines = 0;
  while (std::getline(in, line)) {
    ++*lines;
    // Parsing without exceptions turns a bad line into a value that is not a string, so that line
    // alone is skipped. It still counts in *lines.
    json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (value.is_string()) entries.push_back(value.get<std::string>());
  }
  drop_repeats(entries);
  return entries;
}

std::string as_line(std::string_view entry) {
  // The replace handler substitutes invalid UTF-8 instead of throwing, and the escaped line breaks
  // keep each entry on one line.
  return json(entry).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

History::History(std::optional<fs::path> file, size_t limit)
    : file_(std::move(file)), limit_(limit) {
  if (!file_) return;
  entries_ = read_entries(*file_, &file_lines_);
  keep_newest();
}

void History::add(std::string_view entry) {
  if (utf8::trim(entry).empty()) return;
  if (!entries_.empty() && entries_.back() == entry) return;
  std::erase(entries_, entry);
  entries_.emplace_back(entry);
  keep_newest();
  // An entry that is too long stays in memory but is never written, so it is gone in the next
  // session.
  if (file_ && entry.size() <= kLongestSaved) save(entry);
}

void History::keep_newest() {
  if (entries_.size() > limit_) {
    entries_.erase(entries_.begin(), entries_.end() - static_cast<ptrdiff_t>(limit_));
  }
}

void History::save(std::string_view entry) {
  Status saved = private_files::append(*file_, as_line(entry));
  ++file_lines_;
  if (saved.ok() && file_lines_ > 2 * limit_) {
    // Other sessions may have added to the file too: shorten what it holds now.
    std::vector<std::string> on_file = read_entries(*file_, &file_lines_);
    // Example: with limit 5 and 11 distinct entries on file, first is 6, so entries 7 to 11 are
    // rewritten.
    size_t first = on_file.size() > limit_ ? on_file.size() - limit_ : 0;
    std::string content;
    for (size_t i = first; i < on_file.size(); ++i) content += as_line(on_file[i]);
    saved = private_files::replace(*file_, content);
    file_lines_ = on_file.size() - first;
  }
  // With file_ cleared, every later add skips save.
  if (!saved.ok()) file_.reset();  // this session goes on without the file
}

std::optional<fs::path> user_history_file() {
  auto home = config::quillomere_home();
  if (!home.ok()) return std::nullopt;
  return home.value() / "history";
}

HistoryBrowser::HistoryBrowser(const History& history)
    : lines_(history.entries()), at_(lines_.size()) {
  // The extra empty slot holds the text being typed, and at_ starts on it.
  lines_.emplace_back();
}

std::optional<std::string> HistoryBrowser::older(std::string shown) {
  if (at_ == 0) return std::nullopt;
  lines_[at_] = std::move(shown);
  return lines_[--at_];
}

std::optional<std::string> HistoryBrowser::newer(std::string shown) {
  if (at_ + 1 >= lines_.size()) return std::nullopt;
  lines_[at_] = std::move(shown);
  return lines_[++at_];
}

}  // namespace tui
