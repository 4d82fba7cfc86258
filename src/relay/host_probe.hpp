#pragma once
// Facts about this computer that the relay heartbeats report.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/env.hpp"

namespace j4::relay {

// Cumulative times of one processor, in milliseconds.
struct CpuTimes {
  std::uint64_t user = 0;
  std::uint64_t nice = 0;
  std::uint64_t sys = 0;
  std::uint64_t idle = 0;
  std::uint64_t irq = 0;
  friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};

struct MemoryInfo {
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;  // available to programs without swapping
  friend bool operator==(const MemoryInfo&, const MemoryInfo&) = default;
};

// Every operation may be called from several threads at once.
class HostProbe {
 public:
  virtual ~HostProbe() = default;
  // The computer's name from the environment, trimmed; absent when blank.
  virtual std::optional<std::string> hostname() const = 0;
  virtual std::string os_type() const = 0;
  virtual std::optional<std::string> os_release() const = 0;
  virtual std::string platform() const = 0;
  virtual std::optional<std::string> cpu_model() const = 0;
  // One entry per processor; empty when unknown.
  virtual std::vector<CpuTimes> cpu_times() const = 0;
  // At least 1.
  virtual std::uint32_t cpu_count() const = 0;
  virtual std::optional<MemoryInfo> memory() const = 0;
  virtual std::optional<double> uptime_seconds() const = 0;
  // The one-minute load average.
  virtual std::optional<double> load_average() const = 0;
};

// The values a FixedHostProbe reports.
struct HostFacts {
  std::optional<std::string> hostname;
  std::string os_type = "Linux";
  std::optional<std::string> os_release;
  std::string platform = "linux";
  std::optional<std::string> cpu_model;
  std::vector<CpuTimes> cpu_times;
  std::uint32_t cpu_count = 1;
  std::optional<MemoryInfo> memory;
  std::optional<double> uptime_seconds;
  std::optional<double> load_average;
};

// A probe that reports given facts (tests, and hosts without a probe).
class FixedHostProbe final : public HostProbe {
 public:
  explicit FixedHostProbe(HostFacts facts) : facts_(std::move(facts)) {}
  std::optional<std::string> hostname() const override { return facts_.hostname; }
  std::string os_type() const override { return facts_.os_type; }
  std::optional<std::string> os_release() const override { return facts_.os_release; }
  std::string platform() const override { return facts_.platform; }
  std::optional<std::string> cpu_model() const override { return facts_.cpu_model; }
  std::vector<CpuTimes> cpu_times() const override { return facts_.cpu_times; }
  std::uint32_t cpu_count() const override { return facts_.cpu_count == 0 ? 1 : facts_.cpu_count; }
  std::optional<MemoryInfo> memory() const override { return facts_.memory; }
  std::optional<double> uptime_seconds() const override { return facts_.uptime_seconds; }
  std::optional<double> load_average() const override { return facts_.load_average; }

 private:
  HostFacts facts_;
};

// The host name from the values of "COMPUTERNAME" and "HOSTNAME": the first
// when it is set and valid UTF-8, else the second; trimmed; absent when blank.
// HOSTNAME is consulted only when COMPUTERNAME gives no value. Only when
// neither variable is set is `kernel_hostname` used (a shell's HOSTNAME is
// not exported to the programs it starts), under the same rules.
std::optional<std::string> hostname_from_env(
    std::optional<std::string_view> computername, std::optional<std::string_view> hostname,
    std::optional<std::string_view> kernel_hostname = std::nullopt);

// The probe of this Linux host: uname, sysconf, sysinfo, /proc and getloadavg;
// the host name from `env`, else the kernel's (gethostname).
std::shared_ptr<HostProbe> make_linux_host_probe(core::EnvLookup env = core::process_env());

}  // namespace j4::relay
