#pragma once
// Real-time scheduling for the threads that move audio. On a loaded machine a
// thread of normal priority can wait tens of milliseconds for a core, longer
// than the sound server's buffers last, and the audio it should have moved
// is lost. As other audio programs do, an audio thread asks the kernel for
// round-robin real-time scheduling at a low priority and, where this user
// may not set that, the desktop's real-time service (RealtimeKit1 on the
// system bus), which grants it within its limits. A refusal leaves the
// thread as it was; audio then works as before, only less steadily.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace j4::portable {

// Below the sound server's own threads and within the service's limit.
inline constexpr int kAudioThreadPriority = 3;
// The CPU time a real-time thread of this process may take without blocking
// before the kernel stops it (RLIMIT_RTTIME); the service grants only to a
// process that set at most its own limit, 200 ms. The audio threads block
// every few milliseconds.
inline constexpr long kRealtimeCpuLimitMicros = 200'000;
// How long asking the service may take, connecting and calling each.
inline constexpr std::chrono::milliseconds kRealtimeServiceTimeout{300};

enum class RealtimeGrant { Kernel, Service, Refused };

// The two ways of asking, for the calling thread.
struct RealtimeRoutes {
  // Sets the thread's own policy; true when the kernel allowed it.
  std::function<bool(int priority)> kernel;
  // Asks the service for thread `tid` of this process; true when granted.
  std::function<bool(pid_t tid, int priority)> service;
};

// The kernel's round-robin policy (not inherited by children), and the
// service on the system bus at `system_bus` (nothing: no service).
RealtimeRoutes system_realtime_routes(std::optional<std::string> system_bus,
                                      std::chrono::milliseconds timeout = kRealtimeServiceTimeout);
// As above, on the system bus the environment names (DBUS_SYSTEM_BUS_ADDRESS
// or the standard socket).
RealtimeRoutes system_realtime_routes();

// Gives the calling thread real-time scheduling at kAudioThreadPriority
// through the first route that grants it; first lowers this process's
// RLIMIT_RTTIME to kRealtimeCpuLimitMicros where it is higher. Refused when
// neither does.
RealtimeGrant make_thread_realtime(const RealtimeRoutes& routes);

}  // namespace j4::portable
