#pragma once
// Whether the user is at this computer: the console's check, at every turn
// of its worker and in every session watcher. The user is absent while the
// session is locked or after more than 299999 ms without input.
//
// Two readings decide, and a reading that cannot be taken counts against the
// user, since the console must lock rather than stay open unwatched:
//
//   lock unreadable, or locked        -> absent
//   idle unreadable                   -> absent
//   idle over 299999 ms               -> absent
//   otherwise                         -> present
//
// The readings come from a PresenceSource; the system's (presence_system.hpp)
// asks D-Bus and the X server.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace j4::portable {

// The most idle time at which the user still counts as present.
inline constexpr std::uint64_t kIdleLimitMs = 299'999;

// Where the readings come from. One source serves one thread: the system's
// holds that thread's own connections.
class PresenceSource {
 public:
  virtual ~PresenceSource() = default;
  // True while the session is locked; nothing when no lock source answers.
  virtual std::optional<bool> locked() = 0;
  // Milliseconds since the user's last input; nothing when unreadable.
  virtual std::optional<std::uint64_t> idle_ms() = 0;
};

// Makes the source that a thread uses for its whole life (a session
// watcher builds its own on its thread).
using PresenceSourceFactory = std::function<std::unique_ptr<PresenceSource>()>;

// The table above.
bool presence_verdict(std::optional<bool> locked, std::optional<std::uint64_t> idle_ms);

// Reads the lock, then (only when it says unlocked) the idle time, and gives
// the verdict.
bool user_present(PresenceSource& source);

}  // namespace j4::portable
