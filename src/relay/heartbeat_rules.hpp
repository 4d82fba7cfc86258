#pragma once
// The arithmetic of the heartbeat loop, kept pure: the interval clamp, the
// processor load between two samples and the once-a-minute count of 401s.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "relay/daemon_context.hpp"
#include "relay/host_probe.hpp"

namespace j4::relay {

inline constexpr std::uint64_t kMinHeartbeatIntervalMs = 5000;
inline constexpr std::uint64_t kMaxHeartbeatIntervalMs = 120000;
// A 401 counts toward the unauthorized streak at most once in this long.
inline constexpr std::uint64_t kUnauthorizedCountSpacingMs = 60000;

// `ms` raised to at least 5000 and lowered to at most 120000.
std::uint64_t clamp_heartbeat_interval(std::uint64_t ms);

// The first interval of the loop in ms: `interval`, or 120000 when it is
// negative or does not fit.
std::uint64_t initial_heartbeat_interval_ms(std::chrono::milliseconds interval);

// Sums of the processor counters of one cycle.
struct CpuSample {
  std::uint64_t total = 0;  // all five counters of every processor
  std::uint64_t idle = 0;   // the idle counters
  friend bool operator==(const CpuSample&, const CpuSample&) = default;
};

// The sums of `times`; nothing when it is empty (the host gives no counters).
std::optional<CpuSample> cpu_sample_of(const std::vector<CpuTimes>& times);

// The load between two samples in percent, clamped to 0..100: nothing without
// a previous sample or when the previous total is not smaller than this one.
std::optional<double> cpu_percent_between(const std::optional<CpuSample>& previous,
                                          const CpuSample& current);

// Counts a 401 received at `now_ms`: the internal count rises by one when it
// has never counted or at least 60000 ms have passed since it last did.
// Returns the count, the streak to show.
std::uint32_t count_unauthorized(UnauthorizedCount& count, std::uint64_t now_ms);

}  // namespace j4::relay
