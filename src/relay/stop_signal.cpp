#include "relay/stop_signal.hpp"

#include <algorithm>

namespace j4::relay {

void StopSignal::request_stop() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
    mirror_.store(true);
  }
  changed_.notify_all();
}

bool StopSignal::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool StopSignal::wait_for(std::chrono::milliseconds duration) const {
  // Bounded so that the deadline cannot overflow the clock's range.
  constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 366);
  const auto deadline = std::chrono::steady_clock::now() + std::min(duration, kLongest);
  std::unique_lock lock(mutex_);
  while (!set_) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    changed_.wait_for(lock, deadline - now);  // a spurious wake-up only recomputes
  }
  return set_;
}

}  // namespace j4::relay
