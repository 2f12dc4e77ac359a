// What the machine offers a local model: the processor's name, the physical
// memory and the memory the system could hand out now. On macOS three system
// commands are asked (sysctl, vm_stat); on Linux the same figures come from /proc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace hw {

struct HardwareInfo {
  std::string chip;
  double total_gb = 0;      // units of 2^30 bytes
  double available_gb = 0;  // free + inactive + purgeable, units of 2^30 bytes

  // "{chip} · {total:.0} GB unified · {available:.1} GB available"
  std::string display() const;
};

Result<HardwareInfo> detect();

// Runs a command and returns its standard output; fails when it cannot start.
using CommandRunner = std::function<Result<std::string>(const std::vector<std::string>&)>;

// The macOS way: `sysctl -n hw.memsize`, `vm_stat`, `sysctl -n machdep.cpu.brand_string`.
Result<HardwareInfo> detect_with_commands(const CommandRunner& run);

// The Linux way: /proc/meminfo (MemTotal, MemAvailable) and the CPU model name
// of /proc/cpuinfo.
Result<HardwareInfo> detect_from_proc(std::string_view meminfo, std::string_view cpuinfo);

// The counter after the colon on the first line that contains `field` and a
// colon; 0 when there is none or it does not read as a number.
uint64_t parse_vm_stat_field(std::string_view text, std::string_view field);

}  // namespace hw
