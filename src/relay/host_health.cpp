/*
 * Turns a HostProbe's readings into the platform text and the BridgeHealth sent with heartbeats,
 * preferring a measured CPU percentage and falling back to the load average.
 */
#include "relay/host_health.hpp"

#include <algorithm>
#include <cmath>

#include "relay/json_numbers.hpp"
#include "relay/text_rules.hpp"

namespace j4::relay {
namespace {

std::string os_text(const HostProbe& probe) {
  std::string out = probe.os_type();
  if (const auto release = probe.os_release()) {
    out += ' ';
    out += *release;
  }
  return out;
}

}  // namespace

std::string platform_text(const HostProbe& probe, std::optional<std::string_view> machine_name) {
  std::string out = os_text(probe);
  out += " (";
  out += probe.platform();
  out += ')';
  if (machine_name) {
    if (const auto name = trimmed_non_empty(*machine_name)) {
      out += " \u2014 ";
      out += *name;
    }
  }
  return out;
}

BridgeHealth build_health(const HostProbe& probe, std::optional<double> cpu_percent) {
  BridgeHealth health;
  health.hostname = probe.hostname();
  health.os = os_text(probe);
  health.cpu_model = probe.cpu_model();

  std::optional<double> percent;
  if (cpu_percent && std::isfinite(*cpu_percent)) {
    percent = *cpu_percent;
  } else if (const auto load = probe.load_average(); load && std::isfinite(*load)) {
    // The max guards a zero count. E.g. load 1.0 on 4 processors gives 25, and 12.0 on 4 gives
    // 300, clamped to 100 below.
    percent = *load / static_cast<double>(std::max<std::uint32_t>(probe.cpu_count(), 1)) * 100.0;
  }
  if (percent) {
    // Clamping before the cast keeps the value within uint32 range; std::round takes 12.5 to 13
    // and 99.5 to 100.
    health.cpu_percent = static_cast<std::uint32_t>(std::round(std::clamp(*percent, 0.0, 100.0)));
  }

  if (const auto memory = probe.memory()) {
    health.memory_used_bytes =
        memory->total_bytes > memory->free_bytes ? memory->total_bytes - memory->free_bytes : 0;
    health.memory_total_bytes = memory->total_bytes;
  }
  if (const auto uptime = probe.uptime_seconds();
      uptime && std::isfinite(*uptime) && *uptime >= 0) {
    health.uptime_seconds = saturating_u64(std::round(*uptime));
  }
  return health;
}

}  // namespace j4::relay
