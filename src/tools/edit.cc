/*
 * Replaces the single exact occurrence of old_string in a project file. The path is resolved
 * inside the project, the file is read as UTF-8 through the file helpers, and the new text is
 * written back through them. The reply names the line where the match began.
 */
#include "tools/edit.h"

#include <fmt/format.h>

#include <algorithm>

#include "tools/files.h"
#include "utf8.h"

namespace tools::edit {
namespace {

// Occurrences counted from the start, each search resuming after the previous
// match. An empty text occurs at every character boundary, the end included.
size_t count_occurrences(std::string_view text, std::string_view needle, size_t* first) {
  // An empty needle counts one more than the characters, so "ab" gives 3; only an empty file, with
  // a count of 1, lets it through, and new_string is inserted there.
  if (needle.empty()) {
    *first = 0;
    return utf8::char_count(text) + 1;
  }
  size_t count = 0;
  // Matches never overlap: "aa" in "aaa" counts once.
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    if (count++ == 0) *first = at;
  }
  return count;
}

}  // namespace

ToolResult execute(const nlohmann::json& args, const Project& project) {
  auto path = string_arg(args, "path");
  if (!path) return missing_parameter("path");
  auto old_string = string_arg(args, "old_string");
  if (!old_string) return missing_parameter("old_string");
  auto new_string = string_arg(args, "new_string");
  if (!new_string) return missing_parameter("new_string");
  auto target = project.resolve(*path);
  if (!target.ok()) return failed("Error: " + target.error().message());
  auto file = open_for_reading(project, target.value(), *path);
  if (!file.ok()) return failed(file.error().message());
  auto text = read_text(file.value().get(), *path);
  if (!text.ok()) return failed(text.error().message());

  const std::string& content = text.value();
  size_t at = 0;
  size_t count = count_occurrences(content, *old_string, &at);
  if (count == 0) {
    return failed(
        fmt::format("Error: old_string not found in {}. Make sure it matches exactly.", *path));
  }
  if (count > 1) {
    return failed(fmt::format(
        "Error: old_string found {} times in {}. It must be unique. Add more context to make it "
        "unique.",
        count, *path));
  }
  std::string updated =
      content.substr(0, at) + *new_string + content.substr(at + old_string->size());
  Status written = write_file(project, target.value(), *path, updated);
  if (!written.ok()) return failed(written.error().message());
  size_t line = 1 + std::count(content.begin(), content.begin() + at, '\n');
  // The count comes from new_string: "x\ny" reports 2 lines, and an empty replacement reports 0.
  return ok(
      fmt::format("Replaced {} lines at line {} in {}", count_lines(*new_string), line, *path));
}

}  // namespace tools::edit
