// The host probe of a Linux computer.

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "core/util/host_os.hpp"
#include "relay/host_probe.hpp"
#include "relay/proc_files.hpp"

namespace j4::relay {
namespace {

// /proc files report no size; read up to a bound that every sane file fits.
std::optional<std::string> read_small_file(const char* path) {
  // The loop stops once 4 MiB are held, but its last read may still append up to 8192 bytes, so
  // the result can exceed the bound by less than one buffer.
  constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buffer[8192];
  // A short read sets eof, so the loop ends after appending the final partial gcount; an empty
  // file gives an empty string rather than nullopt.
  while (in && out.size() < kMaxBytes) {
    in.read(buffer, sizeof buffer);
    out.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return out;
}

// The kernel's host name; nothing when it cannot be read.
std::optional<std::string> kernel_hostname() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its last byte zero from the initializer, so the
  // string is terminated even if the name is truncated.
  if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

class LinuxHostProbe final : public HostProbe {
 public:
  explicit LinuxHostProbe(core::EnvLookup env) : env_(std::move(env)) {}

  std::optional<std::string> hostname() const override {
    const auto computername = env_("COMPUTERNAME");
    const auto hostname = env_("HOSTNAME");
    std::optional<std::string> kernel;
    // The kernel is queried only when neither variable is set; all three candidates are passed as
    // views into locals that outlive the call.
    if (!computername && !hostname) kernel = kernel_hostname();
    return hostname_from_env(
        computername ? std::optional<std::string_view>(*computername) : std::nullopt,
        hostname ? std::optional<std::string_view>(*hostname) : std::nullopt,
        kernel ? std::optional<std::string_view>(*kernel) : std::nullopt);
  }

  std::string os_type() const override {
    utsname u{};
    // Falls back to "Linux" when uname fails or reports an empty system name.
    if (uname(&u) != 0 || u.sysname[0] == '\0') return "Linux";
    return u.sysname;
  }

  std::optional<std::string> os_release() const override {
    utsname u{};
    if (uname(&u) != 0 || u.release[0] == '\0') return std::nullopt;
    return std::string(u.release);
  }

  std::string platform() const override { return std::string(core::host_os_name()); }

  std::optional<std::string> cpu_model() const override {
    const auto text = read_small_file("/proc/cpuinfo");
    if (!text) return std::nullopt;
    return parse_cpu_model(*text);
  }

  std::vector<CpuTimes> cpu_times() const override {
    const auto text = read_small_file("/proc/stat");
    if (!text) return {};
    // /proc/stat counts in clock ticks, so the ticks per second are passed along for the parser's
    // conversion.
    return parse_proc_stat(*text, sysconf(_SC_CLK_TCK));
  }

  std::uint32_t cpu_count() const override {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; any non-positive count is reported as 1, so callers never see
    // zero processors.
    return n <= 0 ? 1 : static_cast<std::uint32_t>(n);
  }

  std::optional<MemoryInfo> memory() const override {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    // sysinfo counts memory in units of mem_unit bytes; for example, totalram 2,000,000 with unit
    // 4096 gives 8,192,000,000 bytes. A zero unit is read as 1.
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    MemoryInfo out;
    out.total_bytes = static_cast<std::uint64_t>(info.totalram) * unit;
    // Free RAM alone leaves out the page cache that programs can reclaim;
    // MemAvailable counts it, as the system's own tools do.
    const auto text = read_small_file("/proc/meminfo");
    const auto available = text ? parse_mem_available(*text) : std::nullopt;
    // Falls back to the raw free RAM when /proc/meminfo is unreadable or yields no MemAvailable
    // value.
    out.free_bytes = available ? *available : static_cast<std::uint64_t>(info.freeram) * unit;
    return out;
  }

  std::optional<double> uptime_seconds() const override {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    // sysinfo reports uptime in whole seconds, so the double never has a fractional part.
    return static_cast<double>(info.uptime);
  }

  std::optional<double> load_average() const override {
    double load[1];
    // getloadavg returns how many samples it filled; asking for one gives the 1-minute average.
    if (getloadavg(load, 1) != 1) return std::nullopt;
    return load[0];
  }

 private:
  core::EnvLookup env_;
};

}  // namespace

std::shared_ptr<HostProbe> make_linux_host_probe(core::EnvLookup env) {
  return std::make_shared<LinuxHostProbe>(std::move(env));
}

}  // namespace j4::relay
