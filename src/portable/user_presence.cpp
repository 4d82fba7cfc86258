#include "portable/user_presence.hpp"

namespace j4::portable {

bool presence_verdict(std::optional<bool> locked, std::optional<std::uint64_t> idle_ms) {
  if (locked == true) return false;
  if (idle_ms && *idle_ms > kIdleLimitMs) return false;
  return locked.has_value() || idle_ms.has_value();
}

bool user_present(PresenceSource& source) {
  const std::optional<bool> locked = source.locked();
  if (locked == true) return false;
  return presence_verdict(locked, source.idle_ms());
}

}  // namespace j4::portable
