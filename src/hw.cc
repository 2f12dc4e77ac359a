/*
 * Measures total memory, available memory and the CPU name into a HardwareInfo. On Apple platforms
 * detect runs sysctl and vm_stat through a CommandRunner and converts page counts to GiB;
 * elsewhere it parses the text of /proc/meminfo and /proc/cpuinfo. The parsing helpers only read
 * text, so detect_with_commands and detect_from_proc can be given prepared output. Failing to get
 * or parse total memory fails detection, while missing available-memory fields count as zero.
 */
#include "hw.h"

#include <fmt/format.h>

#include <charconv>

#include "platform.h"
#include "process.h"
#include "text.h"
#include "utf8.h"

namespace hw {
namespace {

// 2^30 bytes. Both total_gb and available_gb are divided by it, though display labels them GB.
constexpr double kGiB = 1073741824.0;

// An unsigned decimal number, one leading "+" allowed, nothing else.
std::optional<uint64_t> parse_u64(std::string_view text) {
  // from_chars on an unsigned type does not accept a leading '+', so it is stripped here. "-"
  // still fails, and a value past 2^64-1 sets an error code and gives nullopt.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string decoded(const std::string& output) {
  return std::string(utf8::trim(utf8::lossy(output)));
}

uint64_t page_size_of(std::string_view vm_stat) {
  constexpr uint64_t kDefault = 16384;
  // Reads the number after "page size of " (13 characters), so "(page size of 16384 bytes)" gives
  // 16384. A missing phrase, no following space, or a bad number all fall back to 16384.
  size_t at = vm_stat.find("page size of ");
  if (at == std::string_view::npos) return kDefault;
  std::string_view rest = vm_stat.substr(at + 13);
  size_t space = rest.find(' ');
  if (space == std::string_view::npos) return kDefault;
  return parse_u64(rest.substr(0, space)).value_or(kDefault);
}

// "MemTotal:       16318384 kB" -> bytes.
std::optional<uint64_t> meminfo_bytes(std::string_view meminfo, std::string_view field) {
  for (auto line : split_lines(meminfo)) {
    // The field name must be followed directly by ':', so "MemTotal" does not match "MemTotalX:".
    // "MemTotal: 16318384 kB" gives 16318384 × 1024 = 16709025216 bytes. Only the first matching
    // line counts, and a bad number there gives nullopt without searching further.
    if (!line.starts_with(field) || line.substr(field.size()).find(':') != 0) continue;
    std::string_view value = utf8::trim(line.substr(field.size() + 1));
    bool kilobytes = value.ends_with(" kB");
    if (kilobytes) value = utf8::trim(value.substr(0, value.size() - 3));
    auto number = parse_u64(value);
    if (!number) return std::nullopt;
    return kilobytes ? *number * 1024 : *number;
  }
  return std::nullopt;
}

std::string cpu_model(std::string_view cpuinfo) {
  // Keys are tried in priority order over the whole text, so a "model name" line wins over an
  // earlier "Hardware" line. A key whose value is empty is skipped.
  for (std::string_view key : {"model name", "Model", "Hardware", "cpu model"}) {
    for (auto line : split_lines(cpuinfo)) {
      size_t colon = line.find(':');
      if (colon == std::string_view::npos || utf8::trim(line.substr(0, colon)) != key) continue;
      std::string_view value = utf8::trim(line.substr(colon + 1));
      if (!value.empty()) return std::string(value);
    }
  }
  return "Unknown CPU";
}

}  // namespace

std::string HardwareInfo::display() const {
  return fmt::format("{} · {:.0f} GB unified · {:.1f} GB available", chip, total_gb, available_gb);
}

// Takes the first line that contains field anywhere. It keeps the text after the first colon up to
// any second colon, trimmed, with trailing dots dropped, so "Pages free:   12345." gives 12345. A
// missing line or unparsable number gives 0.
uint64_t parse_vm_stat_field(std::string_view text, std::string_view field) {
  for (auto line : split_lines(text)) {
    if (line.find(field) == std::string_view::npos) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    value = utf8::trim(value.substr(0, value.find(':')));
    while (value.ends_with('.')) value.remove_suffix(1);
    return parse_u64(value).value_or(0);
  }
  return 0;
}

// A failure of any of the three commands is wrapped with context, and hw.memsize is the only
// output that must parse. Available memory is free plus inactive plus purgeable pages, times the
// page size.
Result<HardwareInfo> detect_with_commands(const CommandRunner& run) {
  auto memsize = run({"sysctl", "-n", "hw.memsize"});
  if (!memsize.ok()) return memsize.error().context("Failed to run sysctl");
  auto bytes = parse_u64(decoded(memsize.value()));
  if (!bytes) return Error("Failed to parse hw.memsize");

  auto vm_stat_output = run({"vm_stat"});
  if (!vm_stat_output.ok()) return vm_stat_output.error().context("Failed to run vm_stat");
  std::string vm_stat = decoded(vm_stat_output.value());
  uint64_t page_size = page_size_of(vm_stat);
  uint64_t pages = parse_vm_stat_field(vm_stat, "Pages free") +
                   parse_vm_stat_field(vm_stat, "Pages inactive") +
                   parse_vm_stat_field(vm_stat, "Pages purgeable");

  auto brand = run({"sysctl", "-n", "machdep.cpu.brand_string"});
  if (!brand.ok()) return brand.error().context("Failed to detect CPU");
  std::string name = decoded(brand.value());

  HardwareInfo info;
  // A brand string without "Apple" is wrapped, so "M2" becomes "Apple Silicon (M2)".
  info.chip =
      name.find("Apple") != std::string::npos ? name : fmt::format("Apple Silicon ({})", name);
  info.total_gb = static_cast<double>(*bytes) / kGiB;
  info.available_gb = static_cast<double>(pages * page_size) / kGiB;
  return info;
}

Result<HardwareInfo> detect_from_proc(std::string_view meminfo, std::string_view cpuinfo) {
  auto total = meminfo_bytes(meminfo, "MemTotal");
  if (!total) return Error("Failed to parse MemTotal");
  HardwareInfo info;
  info.chip = cpu_model(cpuinfo);
  info.total_gb = static_cast<double>(*total) / kGiB;
  info.available_gb =
      static_cast<double>(meminfo_bytes(meminfo, "MemAvailable").value_or(0)) / kGiB;
  return info;
}

Result<HardwareInfo> detect() {
#ifdef __APPLE__
  return detect_with_commands(capture_stdout);
#else
  auto meminfo = platform::read_whole_file("/proc/meminfo");
  if (!meminfo.ok()) return meminfo.error().context("Failed to read /proc/meminfo");
  auto cpuinfo = platform::read_whole_file("/proc/cpuinfo");
  // An unreadable /proc/cpuinfo is tolerated: the empty text makes cpu_model return "Unknown CPU".
  return detect_from_proc(meminfo.value(), cpuinfo.ok() ? cpuinfo.value() : "");
#endif
}

}  // namespace hw
