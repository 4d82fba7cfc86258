/*
 * Checks the /proc parsers on hand-written text: which lines are read or skipped, and how ticks
 * and kibibytes are scaled.
 */
#include "relay/proc_files.hpp"

#include <gtest/gtest.h>

namespace j4::relay {
namespace {

TEST(ParseProcStatTest, ReadsEachProcessor) {
  const char* text =
      "cpu  100 2 30 400 5 6 7 0 0 0\n"
      "cpu0 10 1 20 300 4 50 6 0 0 0\n"
      "cpu1 1 0 2 3\n"  // too few fields: skipped
      "cpu2 7 0 0 93 0 0 0 0 0 0\n"
      "intr 12345\n"
      "cpufoo 1 2 3 4 5 6\n";
  // At 100 ticks per second each tick is 10 ms, so cpu0's 10, 1, 20, 300 and irq 50 become 100,
  // 10, 200, 3000 and 500; its iowait of 4 is not kept.
  const auto cpus = parse_proc_stat(text, 100);
  ASSERT_EQ(cpus.size(), 2u);
  EXPECT_EQ(cpus[0], (CpuTimes{100, 10, 200, 3000, 500}));
  EXPECT_EQ(cpus[1], (CpuTimes{70, 0, 0, 930, 0}));
  // Empty input yields no processors.
  EXPECT_TRUE(parse_proc_stat("", 100).empty());
}

TEST(ParseCpuModelTest, FirstModelName) {
  EXPECT_EQ(parse_cpu_model("processor\t: 0\nmodel name\t: AMD Ryzen 7  \nmodel name\t: other\n"),
            "AMD Ryzen 7");
  EXPECT_EQ(parse_cpu_model("processor\t: 0\n"), std::nullopt);
  // A model name of only blanks trims to nothing and counts as absent.
  EXPECT_EQ(parse_cpu_model("model name\t:   \n"), std::nullopt);
}

TEST(ParseMemAvailableTest, ReadsKibibytes) {
  EXPECT_EQ(parse_mem_available("MemTotal:  16 kB\nMemFree: 1 kB\nMemAvailable:    8 kB\n"),
            8u * 1024);
  EXPECT_EQ(parse_mem_available("MemTotal: 16 kB\n"), std::nullopt);
  // A non-numeric value gives no result rather than zero.
  EXPECT_EQ(parse_mem_available("MemAvailable: lots\n"), std::nullopt);
}

}  // namespace
}  // namespace j4::relay
