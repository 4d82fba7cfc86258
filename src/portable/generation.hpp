#pragma once
// The generation counter that a portable worker shares with its UI: the UI
// adds one before it queues Stop, SetMode or Shutdown, so that the worker and
// its session watchers, which noted the value earlier, see that the user
// acted even before the command arrives.

#include <atomic>
#include <cstdint>
#include <memory>

namespace j4::portable {

using SharedGeneration = std::shared_ptr<std::atomic<std::uint64_t>>;

inline SharedGeneration make_generation() {
  return std::make_shared<std::atomic<std::uint64_t>>(0);
}

}  // namespace j4::portable
