#pragma once
// Readers of the /proc files that the Linux host probe uses. Pure: they take
// the file's text so that tests can feed any content.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/host_probe.hpp"

namespace j4::relay {

// The per-processor "cpuN" lines of /proc/stat (user, nice, system, idle,
// irq), converted from clock ticks to milliseconds. Malformed lines are skipped.
std::vector<CpuTimes> parse_proc_stat(std::string_view text, long ticks_per_second);

// The first "model name" of /proc/cpuinfo, trimmed; absent when blank or missing.
std::optional<std::string> parse_cpu_model(std::string_view cpuinfo);

// "MemAvailable" of /proc/meminfo in bytes; absent when missing or unreadable.
std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo);

}  // namespace j4::relay
