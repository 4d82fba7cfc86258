/*
 * Pure helpers the heartbeat loop applies each cycle: clamping the reply's interval, summing
 * processor counters into a sample, turning two samples into a load percentage and spacing out the
 * 401 count.
 */
#include "relay/heartbeat_rules.hpp"

#include <algorithm>
#include <limits>

namespace j4::relay {

std::uint64_t clamp_heartbeat_interval(std::uint64_t ms) {
  return std::clamp(ms, kMinHeartbeatIntervalMs, kMaxHeartbeatIntervalMs);
}

std::uint64_t initial_heartbeat_interval_ms(std::chrono::milliseconds interval) {
  // A count that is not negative always fits in uint64, so only the negative case needs the
  // fallback.
  if (interval.count() < 0) return kMaxHeartbeatIntervalMs;
  return static_cast<std::uint64_t>(interval.count());
}

std::optional<CpuSample> cpu_sample_of(const std::vector<CpuTimes>& times) {
  if (times.empty()) return std::nullopt;
  CpuSample sample;
  for (const auto& cpu : times) {
    sample.total += cpu.user + cpu.nice + cpu.sys + cpu.idle + cpu.irq;
    sample.idle += cpu.idle;
  }
  return sample;
}

std::optional<double> cpu_percent_between(const std::optional<CpuSample>& previous,
                                          const CpuSample& current) {
  // A strictly larger total keeps the division below off zero. E.g. totals 1000 then 2000 and idle
  // 800 then 1550 give (1 - 750/1000) * 100 = 25.
  if (!previous || previous->total >= current.total) return std::nullopt;
  const double total = static_cast<double>(current.total - previous->total);
  if (!(total > 0.0)) return 0.0;
  // Idle counters can step back (a processor going offline); a negative
  // difference then reads as a fully busy interval, clamped below.
  const double idle = static_cast<double>(current.idle) - static_cast<double>(previous->idle);
  return std::clamp((1.0 - idle / total) * 100.0, 0.0, 100.0);
}

std::uint32_t count_unauthorized(UnauthorizedCount& count, std::uint64_t now_ms) {
  const bool due =
      !count.last_counted_ms || (now_ms >= *count.last_counted_ms &&
                                 now_ms - *count.last_counted_ms >= kUnauthorizedCountSpacingMs);
  if (due) {
    if (count.count < std::numeric_limits<std::uint32_t>::max()) ++count.count;
    count.last_counted_ms = now_ms;
  }
  return count.count;
}

}  // namespace j4::relay
