/*
 * Turns the lock and idle readings into the presence verdict, reading the idle time only when the
 * lock says unlocked.
 */
#include "portable/user_presence.hpp"

namespace j4::portable {

bool presence_verdict(std::optional<bool> locked, std::optional<std::uint64_t> idle_ms) {
  return locked == false && idle_ms && *idle_ms <= kIdleLimitMs;
}

bool user_present(PresenceSource& source) {
  const std::optional<bool> locked = source.locked();
  if (locked != false) return false;
  return presence_verdict(locked, source.idle_ms());
}

}  // namespace j4::portable
