// What the machine offers a local model: the processor's name, the physical
// memory and the memory the system could hand out now. On macOS three system
// commands are asked (sysctl, vm_stat); on Linux the same figures come from /proc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The counter after the colon on the first line that contains `field` and a
// colon; 0 when there is none or it does not read as a number.
uint64_t parse_vm_stat_field(std::string_view text, std::string_view field);

}  // namespace hw
