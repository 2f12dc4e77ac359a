#include "tools/read.h"

#include <fmt/format.h>

#include <algorithm>

#include "text.h"
#include "tools/files.h"

namespace tools::read {
namespace {

// A line number counts only as a non-negative JSON integer.
std::optional<uint64_t> line_number(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<uint64_t>();
  return std::nullopt;
}

}  // namespace

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir) {
  auto path = string_arg(args, "path");
  if (!path) return missing_parameter("path");
  auto resolved = resolve_path(*path, project_dir);
  if (!resolved.ok()) return failed("Error: " + resolved.error().message());
  auto text = read_text_file(resolved.value());
  if (!text.ok()) return failed(fmt::format("Error reading {}: {}", *path, text.error().message()));

  auto lines = split_lines(text.value());
  auto start_line = line_number(args, "start_line");
  uint64_t start = start_line ? std::max<uint64_t>(*start_line, 1) - 1 : 0;
  uint64_t end = line_number(args, "end_line").value_or(lines.size());
  end = std::min<uint64_t>(end, lines.size());
  start = std::min(start, end);

  std::string out;
  for (uint64_t i = start; i < end; ++i) {
    if (i > start) out += "\n";
    out += fmt::format("{:>4}: {}", i + 1, lines[i]);
  }
  return ok(std::move(out));
}

}  // namespace tools::read
