/*
 * Checks platform_text and build_health against FixedHostProbe facts, then hostname_from_env's
 * order of sources. The Linux probe tests read the machine that runs them, so their results depend
 * on that machine.
 */
#include "relay/host_health.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "core/util/text.hpp"

namespace j4::relay {
namespace {

HostFacts linux_facts() {
  HostFacts facts;
  facts.os_type = "Linux";
  facts.os_release = "6.1.0-18-amd64";
  facts.platform = "linux";
  return facts;
}

TEST(PlatformTextTest, WithAndWithoutReleaseAndName) {
  FixedHostProbe probe(linux_facts());
  EXPECT_EQ(platform_text(probe, std::nullopt), "Linux 6.1.0-18-amd64 (linux)");
  // Trimming removes the ideographic space U+3000 as well as ASCII blanks, and a name that trims
  // to nothing adds no suffix.
  EXPECT_EQ(platform_text(probe, " Desk \u3000"), "Linux 6.1.0-18-amd64 (linux) \u2014 Desk");
  EXPECT_EQ(platform_text(probe, " \u3000 "), "Linux 6.1.0-18-amd64 (linux)");

  HostFacts windows;
  windows.os_type = "Windows_NT";
  windows.platform = "win32";
  // With no os_release, no space or release follows the type.
  EXPECT_EQ(platform_text(FixedHostProbe(windows), "PC"), "Windows_NT (win32) \u2014 PC");
}

TEST(BuildHealthTest, ReportsWhatTheProbeKnows) {
  HostFacts facts = linux_facts();
  facts.hostname = "desk";
  facts.cpu_model = "Ryzen";
  facts.memory = MemoryInfo{16'000, 4'000};
  facts.uptime_seconds = 99.5;
  // Used memory is 16000 - 4000 = 12000, and uptime 99.5 rounds to 100. The os field omits the
  // platform, unlike platform_text.
  const auto health = build_health(FixedHostProbe(facts), 42.0);
  BridgeHealth expected;
  expected.hostname = "desk";
  expected.os = "Linux 6.1.0-18-amd64";
  expected.cpu_model = "Ryzen";
  expected.cpu_percent = 42;
  expected.memory_used_bytes = 12'000;
  expected.memory_total_bytes = 16'000;
  expected.uptime_seconds = 100;
  EXPECT_EQ(health, expected);
}

TEST(BuildHealthTest, BareProbeGivesOnlyTheOs) {
  HostFacts facts;
  facts.os_type = "Windows_NT";
  BridgeHealth expected;
  expected.os = "Windows_NT";
  EXPECT_EQ(build_health(FixedHostProbe(facts), std::nullopt), expected);
}

struct PercentCase {
  std::optional<double> given;
  std::optional<double> load;
  std::uint32_t cpus;
  std::optional<std::uint32_t> expected;
};

TEST(BuildHealthTest, CpuPercentRoundingAndClamping) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A given NaN or infinity falls back to the load average: 2.0 over 8 processors is 25.
  // FixedHostProbe reads a cpu_count of 0 as 1, so 0.5 gives 50. A finite given value beats any
  // load, as 30 against 8.0 shows.
  const PercentCase cases[] = {
      {99.5, std::nullopt, 1, 100},
      {12.4, std::nullopt, 1, 12},
      {12.5, std::nullopt, 1, 13},
      {-5.0, std::nullopt, 1, 0},
      {250.0, std::nullopt, 1, 100},
      {nan, std::nullopt, 1, {}},
      {inf, std::nullopt, 1, {}},
      {nan, 2.0, 8, 25},
      {std::nullopt, 1.0, 4, 25},
      {std::nullopt, 12.0, 4, 100},
      {std::nullopt, 0.5, 0, 50},
      {std::nullopt, nan, 4, {}},
      {30.0, 8.0, 1, 30},
  };
  for (const auto& c : cases) {
    HostFacts facts;
    facts.load_average = c.load;
    facts.cpu_count = c.cpus;
    EXPECT_EQ(build_health(FixedHostProbe(facts), c.given).cpu_percent, c.expected)
        << c.given.value_or(-1) << " " << c.load.value_or(-1) << " " << c.cpus;
  }
}

TEST(BuildHealthTest, MemoryAndUptimeEdges) {
  HostFacts facts;
  facts.memory = MemoryInfo{100, 300};  // more free than total: used is 0
  facts.uptime_seconds = -1.0;
  auto health = build_health(FixedHostProbe(facts), std::nullopt);
  EXPECT_EQ(health.memory_used_bytes, 0u);
  EXPECT_EQ(health.memory_total_bytes, 100u);
  EXPECT_EQ(health.uptime_seconds, std::nullopt);

  // 1e30 seconds does not fit in uint64 and saturates at its maximum, while infinity is dropped.
  facts.uptime_seconds = 1e30;
  EXPECT_EQ(build_health(FixedHostProbe(facts), std::nullopt).uptime_seconds,
            std::numeric_limits<std::uint64_t>::max());
  facts.uptime_seconds = std::numeric_limits<double>::infinity();
  EXPECT_EQ(build_health(FixedHostProbe(facts), std::nullopt).uptime_seconds, std::nullopt);
}

TEST(HostnameFromEnvTest, ComputerNameFirst) {
  EXPECT_EQ(hostname_from_env(" PC-1 ", "linuxbox"), "PC-1");
  EXPECT_EQ(hostname_from_env(std::nullopt, " linuxbox\n"), "linuxbox");
  // COMPUTERNAME of blanks gives no name: HOSTNAME is not consulted.
  EXPECT_EQ(hostname_from_env("  ", "linuxbox"), std::nullopt);
  // Invalid UTF-8 in COMPUTERNAME passes over to HOSTNAME, but an invalid HOSTNAME with
  // COMPUTERNAME unset gives nothing.
  EXPECT_EQ(hostname_from_env("bad\xff", "linuxbox"), "linuxbox");
  EXPECT_EQ(hostname_from_env(std::nullopt, "bad\xff"), std::nullopt);
  EXPECT_EQ(hostname_from_env(std::nullopt, std::nullopt), std::nullopt);
}

TEST(HostnameFromEnvTest, KernelNameOnlyWhenNeitherVariableIsSet) {
  EXPECT_EQ(hostname_from_env(std::nullopt, std::nullopt, " kernelbox\n"), "kernelbox");
  EXPECT_EQ(hostname_from_env(std::nullopt, std::nullopt, " "), std::nullopt);
  EXPECT_EQ(hostname_from_env("PC-1", std::nullopt, "kernelbox"), "PC-1");
  // A blank variable that is set still gives no name, as above.
  EXPECT_EQ(hostname_from_env("  ", "linuxbox", "kernelbox"), std::nullopt);
  // An empty HOSTNAME still counts as set, so the kernel name is not used.
  EXPECT_EQ(hostname_from_env(std::nullopt, "", "kernelbox"), std::nullopt);
  EXPECT_EQ(hostname_from_env(std::nullopt, "bad\xff", "kernelbox"), std::nullopt);
}

TEST(LinuxHostProbeTest, HostnameFromTheGivenEnvironment) {
  // The lookup answers only HOSTNAME, so the name comes from that variable after trimming.
  const auto probe = make_linux_host_probe([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOSTNAME") return " box ";
    return std::nullopt;
  });
  EXPECT_EQ(probe->hostname(), "box");
}

TEST(LinuxHostProbeTest, HostnameFromTheKernelWhenTheEnvironmentNamesNone) {
  char name[256] = {};
  // The buffer is zeroed and one byte is held back, so the name stays NUL-terminated even if
  // gethostname truncates it.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const auto probe =
      make_linux_host_probe([](const char*) -> std::optional<std::string> { return std::nullopt; });
  // With both variables unset, the probe uses the kernel name, trimmed the same way.
  EXPECT_EQ(probe->hostname(), core::trimmed_or_none(name));
}

TEST(LinuxHostProbeTest, DescribesThisHost) {
  const auto probe = make_linux_host_probe();
  EXPECT_EQ(probe->platform(), "linux");
  EXPECT_EQ(probe->os_type(), "Linux");
  EXPECT_TRUE(probe->os_release().has_value());
  EXPECT_GE(probe->cpu_count(), 1u);
  // These checks read the real host, so they expect a Linux machine that reports one counter set
  // per processor, memory, uptime and load.
  EXPECT_EQ(probe->cpu_times().size(), probe->cpu_count());
  const auto memory = probe->memory();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(memory->total_bytes, 0u);
  EXPECT_LE(memory->free_bytes, memory->total_bytes);
  EXPECT_TRUE(probe->uptime_seconds().has_value());
  EXPECT_TRUE(probe->load_average().has_value());
  EXPECT_TRUE(platform_text(*probe, std::nullopt).ends_with("(linux)"));
}

}  // namespace
}  // namespace j4::relay
