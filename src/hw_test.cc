/*
 * Checks hardware detection against canned inputs: the vm_stat counter parser, the macOS path fed
 * by a fake runner that answers from a table, and the Linux path fed /proc texts. The failure
 * cases show the steps run in order (hw.memsize, then vm_stat, then the CPU name) and that the
 * first one to fail names the error.
 */
#include "hw.h"

#include <gtest/gtest.h>

#include <map>

namespace hw {
namespace {

// With a 16384-byte page, available memory is (1000 free + 2000 inactive + 0 purgeable, as there
// is no such line) × 16384 = 49,152,000 bytes, about 0.046 GB.
const char* const kVmStat =
    "Mach Virtual Memory Statistics: (page size of 16384 bytes)\n"
    "Pages free:                               1000.\n"
    "Pages active:                           220531.\n"
    "Pages inactive:                           2000.\n"
    "Pages speculative:                        3941.\n"
    "Pages wired down:                       120411.\n"
    "\"Translation faults\":                 922938262.\n";

// Answers each command from a table; a command missing from it cannot be started.
CommandRunner fake(std::map<std::string, std::string> outputs) {
  return [outputs](const std::vector<std::string>& argv) -> Result<std::string> {
    // The key leaves out the flag: {"sysctl", "-n", "hw.memsize"} becomes "sysctl hw.memsize", and
    // {"vm_stat"} stays "vm_stat".
    std::string key = argv[0] + (argv.size() > 2 ? " " + argv[2] : "");
    auto it = outputs.find(key);
    if (it == outputs.end()) return Error("No such file or directory");
    return it->second;
  };
}

}  // namespace

TEST(HwTest, ParsesVmStatCounters) {
  EXPECT_EQ(parse_vm_stat_field(kVmStat, "Pages free"), 1000u);
  EXPECT_EQ(parse_vm_stat_field(kVmStat, "Pages inactive"), 2000u);
  EXPECT_EQ(parse_vm_stat_field(kVmStat, "Pages purgeable"), 0u);
  EXPECT_EQ(parse_vm_stat_field("Pages free: lots.\n", "Pages free"), 0u);
  // A leading plus and the trailing dots and CR still read as 12.
  EXPECT_EQ(parse_vm_stat_field("Pages free: +12..\r\n", "Pages free"), 12u);
  // The first line has no colon and is skipped; on the second, reading stops at the next colon,
  // giving 7.
  EXPECT_EQ(parse_vm_stat_field("Pages free 5\nPages free: 7:9\n", "Pages free"), 7u);
}

TEST(HwTest, DetectsFromTheThreeCommands) {
  auto info = detect_with_commands(fake({{"sysctl hw.memsize", "17179869184\n"},
                                         {"vm_stat", kVmStat},
                                         {"sysctl machdep.cpu.brand_string", "Apple M3 Max\n"}}));
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().chip, "Apple M3 Max");
  // 17179869184 bytes / 2^30 is exactly 16.
  EXPECT_EQ(info.value().total_gb, 16.0);
  EXPECT_DOUBLE_EQ(info.value().available_gb, 3000.0 * 16384 / 1073741824.0);
  EXPECT_EQ(info.value().display(), "Apple M3 Max · 16 GB unified · 0.0 GB available");

  // The size with a plus sign still parses as 8 GB; vm_stat has no page-size header here, so
  // 262144 pages × 16384 = 2^32 bytes = 4 GB.
  auto intel =
      detect_with_commands(fake({{"sysctl hw.memsize", "+8589934592"},
                                 {"vm_stat", "no header\nPages free: 262144.\n"},
                                 {"sysctl machdep.cpu.brand_string", "Intel(R) Core(TM) i9"}}));
  EXPECT_EQ(intel.value().chip, "Apple Silicon (Intel(R) Core(TM) i9)");
  EXPECT_EQ(intel.value().available_gb, 4.0);  // default page size 16384
}

// An empty vm_stat output is not an error: in the last case only the missing CPU command fails.
TEST(HwTest, ReportsWhichStepFailed) {
  struct Case {
    std::map<std::string, std::string> outputs;
    std::string message;
  } cases[] = {
      {{}, "Failed to run sysctl"},
      {{{"sysctl hw.memsize", ""}}, "Failed to parse hw.memsize"},
      {{{"sysctl hw.memsize", "16 GB"}}, "Failed to parse hw.memsize"},
      {{{"sysctl hw.memsize", "1024"}}, "Failed to run vm_stat"},
      {{{"sysctl hw.memsize", "1024"}, {"vm_stat", ""}}, "Failed to detect CPU"},
  };
  for (const auto& c : cases) {
    auto info = detect_with_commands(fake(c.outputs));
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().message(), c.message);
  }
}

// 16777216 kB × 1024 = 2^34 bytes, 16 GB; 5570560 kB is 5.3125 GB, shown as 5.3; MemFree is not
// used.
TEST(HwTest, DetectsFromProcOnLinux) {
  auto info =
      detect_from_proc("MemTotal:       16777216 kB\nMemFree: 1 kB\nMemAvailable:    5570560 kB\n",
                       "processor\t: 0\nmodel name\t: AMD EPYC 7B13\n");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().display(), "AMD EPYC 7B13 · 16 GB unified · 5.3 GB available");
  EXPECT_FALSE(detect_from_proc("", "").ok());
  EXPECT_TRUE(detect().ok());  // this machine
}

}  // namespace hw
