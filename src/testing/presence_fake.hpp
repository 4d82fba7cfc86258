#pragma once
// The user's presence as a test sets it: every source made by factory()
// reads the same values, so a worker's own source and its session watchers'
// see a change at once.
//
//   PresenceFake presence;                    // unlocked, just active
//   config.presence = presence.factory();
//   presence.set_idle_ms(300'000);            // now absent

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "portable/user_presence.hpp"

namespace j4::testing {

class PresenceFake {
 public:
  PresenceFake();

  // Sources reading this fake's values; they keep the values alive.
  portable::PresenceSourceFactory factory() const;

  void set_locked(bool locked);
  void set_idle_ms(std::uint64_t idle_ms);

 private:
  struct Values {
    std::atomic<bool> locked{false};
    std::atomic<std::uint64_t> idle_ms{0};
  };
  std::shared_ptr<Values> values_;
};

}  // namespace j4::testing
