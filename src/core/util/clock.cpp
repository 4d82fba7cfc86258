/*
 * Implements the system clock on std::chrono and the manual clock on atomics, plus the free
 * shorthands over the system instance. The system clock hands waiting to the stop signal. The
 * manual clock never blocks: it records each wait and moves both counters by it, through the same
 * saturating add that advance_ms uses.
 */
#include "core/util/clock.hpp"

#include <chrono>
#include <limits>

#include "core/util/stop_signal.hpp"

namespace j4::core {

std::int64_t SystemClock::wall_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::monotonic_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SystemClock::wait_or_stop(const StopSignal& stop, Millis duration) const {
  return stop.wait_for(duration);
}

const SystemClock& SystemClock::instance() {
  // The clock is allocated once and never deleted, so the instance stays valid even for code that
  // runs during static destruction.
  static const SystemClock* clock = new SystemClock();
  return *clock;
}

std::shared_ptr<const Clock> SystemClock::shared() {
  // The aliasing constructor with an empty owner gives a pointer to the instance with no control
  // block, so no deleter ever runs on it.
  return std::shared_ptr<const Clock>(std::shared_ptr<void>(), &instance());
}

namespace {

// Adds `ms` (0 or more) to `value`, stopping at INT64_MAX.
void add_saturating(std::atomic<std::int64_t>& value, std::int64_t ms) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  std::int64_t now = value.load();
  // On failure compare_exchange_weak reloads now and the loop retries. Comparing against kTop - ms
  // avoids computing a sum that could overflow: for example, now = kTop - 5 and ms = 10 gives
  // kTop.
  while (!value.compare_exchange_weak(now, now > kTop - ms ? kTop : now + ms)) {
  }
}

}  // namespace

void ManualClock::move_by(std::int64_t ms) const {
  if (ms <= 0) return;
  add_saturating(wall_, ms);
  add_saturating(mono_, ms);
}

bool ManualClock::wait_or_stop(const StopSignal& stop, Millis duration) const {
  if (stop.is_set()) return true;
  // A zero or negative duration is recorded as 0, and move_by then returns early, so neither clock
  // moves.
  const std::int64_t ms = duration.count() > 0 ? duration.count() : 0;
  add_saturating(waited_, ms);
  {
    std::lock_guard lock(waits_mutex_);
    waits_.push_back(ms);
  }
  move_by(ms);
  return stop.is_set();
}

std::vector<std::int64_t> ManualClock::waits() const {
  std::lock_guard lock(waits_mutex_);
  return waits_;
}

std::int64_t now_unix_ms() { return SystemClock::instance().wall_ms(); }
std::int64_t monotonic_ms() { return SystemClock::instance().monotonic_ms(); }

}  // namespace j4::core
