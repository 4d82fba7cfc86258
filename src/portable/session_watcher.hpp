#pragma once
// The session watcher: one thread per media session that ends the session
// (sets its stop flag) when its deadline passes, when the worker is stopped
// or its generation moves on, and, on the console, when the user is not
// present or the drive the console started from is gone. It checks every
// 200 ms, sends nothing and writes nothing else; the worker notices the flag
// at its next turn and the media link ends on it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "portable/generation.hpp"
#include "portable/removable_drive.hpp"
#include "portable/session_deadline.hpp"
#include "portable/stop_flag.hpp"
#include "portable/user_presence.hpp"
#include "portable/worker_timing.hpp"

namespace j4::portable {

inline constexpr std::chrono::milliseconds kWatcherPeriod{200};

struct WatchdogConfig {
  // The console's start drive; absent on the desktop, whose watcher never
  // looks at drives, the lock or idleness.
  std::optional<RemovableDrive> drive;
  // With a drive binding: where the drives and the presence are read (the
  // presence source is made on the watcher's thread). Missing ones count as
  // a drive gone and a user absent.
  std::shared_ptr<const DriveSource> drives;
  PresenceSourceFactory presence;

  StopFlag session_stop;
  StopFlag worker_stop;
  SharedGeneration generation;
  // The generation the worker's turn started with, so that a Stop or a mode
  // change pressed since is seen at once.
  std::uint64_t generation_at_start = 0;
  SharedDeadline deadline;
  WorkerTiming timing;  // missing parts: the real ones
};

// The watcher thread's body. Returns at once when the session is already
// stopped. Otherwise checks, until one says the session is over: the deadline
// (reached when the clock's monotonic time is at or past it), then, with a
// drive binding, the user's presence and the drive; it then sets the session's
// stop flag. The worker's stop flag and the generation end the checks as well.
// When someone else stops the session during the pause between checks, it
// returns without touching anything.
void run_session_watcher(WatchdogConfig config);

}  // namespace j4::portable
