/*
 * Makes the calling audio thread real-time. It first caps RLIMIT_RTTIME, then tries the kernel
 * route (round-robin with reset-on-fork), and if that is refused, the service route, which sends
 * the thread id and priority as a method call over a system-bus DbusLink. system_realtime_routes
 * builds both routes as std::function values, so tests can replace either one, and
 * make_thread_realtime tries them in that order.
 */
#include "portable/audio_realtime.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

#include "core/util/env.hpp"
#include "portable/dbus_link.hpp"

namespace j4::portable {
namespace {

constexpr const char* kServiceName = "org.freedesktop.RealtimeKit1";
constexpr const char* kServicePath = "/org/freedesktop/RealtimeKit1";

void bound_realtime_cpu_time() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
  const auto wanted = static_cast<rlim_t>(kRealtimeCpuLimitMicros);
  // An existing finite hard limit at or below 200 ms is kept as it is. An unlimited or larger one
  // is replaced, soft and hard alike, by exactly 200 ms.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= wanted) return;
  limit.rlim_cur = wanted;
  limit.rlim_max = wanted;
  (void)setrlimit(RLIMIT_RTTIME, &limit);
}

bool set_round_robin(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  // Pid 0 means the calling thread. The reset-on-fork flag makes children start under normal
  // scheduling.
  return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace

RealtimeRoutes system_realtime_routes(std::optional<std::string> system_bus,
                                      std::chrono::milliseconds timeout) {
  RealtimeRoutes routes;
  routes.kernel = set_round_robin;
  routes.service = [system_bus = std::move(system_bus), timeout](pid_t tid, int priority) {
    // With no system bus the service route refuses without connecting.
    if (!system_bus) return false;
    // Each request opens its own connection, and both connecting and calling are bounded by
    // `timeout`.
    DbusLink bus(system_bus, timeout);
    return bus.call_with_u64_u32(kServiceName, kServicePath, kServiceName, "MakeThreadRealtime",
                                 static_cast<std::uint64_t>(tid),
                                 static_cast<std::uint32_t>(priority));
  };
  return routes;
}

RealtimeRoutes system_realtime_routes() {
  return system_realtime_routes(bus_addresses_from_env(core::process_env()).system);
}

RealtimeGrant make_thread_realtime(const RealtimeRoutes& routes) {
  // This runs before either route, so the limit is already bounded when the service is asked.
  bound_realtime_cpu_time();
  if (routes.kernel && routes.kernel(kAudioThreadPriority)) return RealtimeGrant::Kernel;
  if (routes.service && routes.service(gettid(), kAudioThreadPriority)) {
    return RealtimeGrant::Service;
  }
  return RealtimeGrant::Refused;
}

}  // namespace j4::portable
