#include "core/util/stop_signal.hpp"

#include <algorithm>

namespace j4::core {

void StopSignal::request_stop() {
  {
    // Set under the mutex so that a waiter between its check and its wait
    // cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    set_.store(true);
  }
  changed_.notify_all();
}

bool StopSignal::wait_for(Millis duration) const {
  // Bounded so that the deadline cannot overflow the clock's range.
  constexpr Millis kLongest = std::chrono::hours(24 * 366);
  const auto deadline = std::chrono::steady_clock::now() + std::min(duration, kLongest);
  std::unique_lock lock(mutex_);
  while (!is_set()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    changed_.wait_for(lock, deadline - now);  // a spurious wake-up only recomputes
  }
  return is_set();
}

}  // namespace j4::core
