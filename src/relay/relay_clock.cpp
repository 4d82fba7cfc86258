/*
 * Implements the two relay clocks. SystemRelayClock measures steady time since it was made, takes
 * wall time from core, and waits on the stop signal. ManualRelayClock keeps atomic counters that
 * move only through advance_ms or a wait, and it records each wait under a mutex so that tests can
 * read the sequence back.
 */
#include "relay/relay_clock.hpp"

#include <limits>

#include "core/util/clock.hpp"

namespace j4::relay {

SystemRelayClock::SystemRelayClock() : start_(std::chrono::steady_clock::now()) {}

std::uint64_t SystemRelayClock::now_ms() const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start_)
                           .count();
  // A zero or negative elapsed count is clamped to 0 before the unsigned cast.
  return elapsed <= 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

std::int64_t SystemRelayClock::wall_ms() const { return core::now_unix_ms(); }

bool SystemRelayClock::wait_or_stop(const core::StopSignal& stop,
                                    std::chrono::milliseconds duration) const {
  return stop.wait_for(duration);
}

bool ManualRelayClock::wait_or_stop(const core::StopSignal& stop,
                                    std::chrono::milliseconds duration) const {
  // When the stop is already set, no time passes and the wait is not recorded.
  if (stop.is_set()) return true;
  // A negative duration counts as a zero-length wait.
  const auto ms = duration.count() > 0 ? static_cast<std::uint64_t>(duration.count()) : 0;
  waited_.fetch_add(ms);
  {
    std::lock_guard lock(waits_mutex_);
    waits_.push_back(ms);
  }
  advance_ms(ms);
  // Reports whether the stop is set now; another thread may have set it during the wait.
  return stop.is_set();
}

std::vector<std::uint64_t> ManualRelayClock::waits() const {
  std::lock_guard lock(waits_mutex_);
  return waits_;
}

void ManualRelayClock::advance_ms(std::uint64_t ms) const {
  std::uint64_t current = mono_.load();
  std::uint64_t next;
  do {
    // This compare-and-swap loop saturates at the maximum; for example, max − 5 advanced by 10
    // gives max. The loop retries when another thread changed mono_ in between.
    next = current > std::numeric_limits<std::uint64_t>::max() - ms
               ? std::numeric_limits<std::uint64_t>::max()
               : current + ms;
  } while (!mono_.compare_exchange_weak(current, next));
  // The wall time moves by the same amount with a separate atomic add, so the two clocks are not
  // updated as one step.
  wall_.fetch_add(static_cast<std::int64_t>(ms));
}

}  // namespace j4::relay
