/*
 * Checks the heartbeat arithmetic with table cases at each boundary.
 */
#include "relay/heartbeat_rules.hpp"

#include <gtest/gtest.h>

namespace j4::relay {
namespace {

TEST(HeartbeatRulesTest, IntervalIsClampedToFiveSecondsToTwoMinutes) {
  const struct {
    std::uint64_t reply;
    std::uint64_t used;
  } cases[] = {{1, 5000},        {1000, 5000},     {4999, 5000},
               {5000, 5000},     {7500, 7500},     {120000, 120000},
               {120001, 120000}, {600000, 120000}, {UINT64_MAX, 120000}};
  // 4999 and 120001 show that both bounds are inclusive, and UINT64_MAX still lands on 120000.
  for (const auto& c : cases) EXPECT_EQ(clamp_heartbeat_interval(c.reply), c.used) << c.reply;
  EXPECT_EQ(initial_heartbeat_interval_ms(std::chrono::seconds(30)), 30000u);
  EXPECT_EQ(initial_heartbeat_interval_ms(std::chrono::milliseconds(-1)), 120000u);
}

TEST(HeartbeatRulesTest, CpuLoadBetweenTwoSamples) {
  EXPECT_EQ(cpu_sample_of({}), std::nullopt);
  // The total adds all five counters of each processor, 1+2+3+4+5 + 10+30 = 55; idle is 4 + 30 =
  // 34.
  EXPECT_EQ(cpu_sample_of({{1, 2, 3, 4, 5}, {10, 0, 0, 30, 0}}), (CpuSample{55, 34}));

  const CpuSample first{1000, 800};
  EXPECT_EQ(cpu_percent_between(std::nullopt, first), std::nullopt);
  EXPECT_EQ(cpu_percent_between(first, first), std::nullopt);
  // A previous total larger than the current one gives nothing rather than a negative load.
  EXPECT_EQ(cpu_percent_between(CpuSample{2000, 0}, first), std::nullopt);
  EXPECT_DOUBLE_EQ(*cpu_percent_between(first, CpuSample{2000, 1550}), 25.0);
  EXPECT_DOUBLE_EQ(*cpu_percent_between(first, CpuSample{2000, 1800}), 0.0);
  EXPECT_DOUBLE_EQ(*cpu_percent_between(first, CpuSample{2000, 800}), 100.0);
  // Idle counters that went back read as fully busy, never above 100.
  EXPECT_DOUBLE_EQ(*cpu_percent_between(first, CpuSample{2000, 100}), 100.0);
  // Idle rising faster than the total cannot go below 0.
  EXPECT_DOUBLE_EQ(*cpu_percent_between(first, CpuSample{1100, 5000}), 0.0);
}

TEST(HeartbeatRulesTest, UnauthorizedCountsAtMostOncePerMinute) {
  UnauthorizedCount count;
  const struct {
    std::uint64_t at_ms;
    std::uint32_t streak;
  } replies[] = {{0, 1}, {30000, 1}, {59999, 1}, {60000, 2}, {90000, 2}, {119999, 2}, {120000, 3}};
  // Counts land only at 0, 60000 and 120000, since each needs 60000 ms since the last count, not
  // since the previous 401.
  for (const auto& r : replies) EXPECT_EQ(count_unauthorized(count, r.at_ms), r.streak) << r.at_ms;
  EXPECT_EQ(count.last_counted_ms, 120000u);

  // The first 401 ever counts whatever the clock says.
  UnauthorizedCount late;
  EXPECT_EQ(count_unauthorized(late, 5), 1u);
  // The repeat comes at the same instant, not 60000 ms later, so the count stays at 1.
  EXPECT_EQ(count_unauthorized(late, 5), 1u);
}

}  // namespace
}  // namespace j4::relay
