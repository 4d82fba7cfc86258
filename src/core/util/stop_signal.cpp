#include "core/util/stop_signal.hpp"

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
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, steady_deadline_after(duration), [this] { return is_set(); });
}

}  // namespace j4::core
