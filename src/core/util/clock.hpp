#pragma once
// Clocks: wall time in Unix milliseconds, a monotonic millisecond count and a
// wait that a stop signal ends. Code that needs time takes a Clock so that
// tests can drive it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace j4::core {

// The duration that time-outs, pauses and timed waits are given in.
using Millis = std::chrono::milliseconds;

class StopSignal;

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t wall_ms() const = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual std::int64_t monotonic_ms() const = 0;
  // Waits until `duration` has passed or `stop` is set; returns whether it is set.
  virtual bool wait_or_stop(const StopSignal& stop, Millis duration) const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t wall_ms() const override;
  std::int64_t monotonic_ms() const override;
  bool wait_or_stop(const StopSignal& stop, Millis duration) const override;
  // The process-wide instance (never destroyed).
  static const SystemClock& instance();
  // The instance behind a shared pointer that owns nothing.
  static std::shared_ptr<const Clock> shared();
};

// A clock that moves only when told, and a wait moves it by the waited
// duration at once (unless the stop is set). Safe to use from other threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t wall_ms = 0, std::int64_t monotonic_ms = 0)
      : wall_(wall_ms), mono_(monotonic_ms) {}
  std::int64_t wall_ms() const override { return wall_.load(); }
  std::int64_t monotonic_ms() const override { return mono_.load(); }
  // Unless `stop` is set, records the wait (a negative one as 0) and moves
  // both clocks by it; returns whether `stop` is set.
  bool wait_or_stop(const StopSignal& stop, Millis duration) const override;
  void set_wall_ms(std::int64_t ms) { wall_.store(ms); }
  // Moves both clocks forward by `ms` (a negative count as 0), each stopping
  // at the top of its range rather than wrapping.
  void advance_ms(std::int64_t ms) { move_by(ms); }
  // Sum of every duration waited so far, at most INT64_MAX.
  std::int64_t waited_ms() const { return waited_.load(); }
  // Every duration waited so far (stopped waits left out), in order.
  std::vector<std::int64_t> waits() const;

 private:
  void move_by(std::int64_t ms) const;

  // Mutable: a wait, which is const for the code that waits, moves the time.
  mutable std::atomic<std::int64_t> wall_;
  mutable std::atomic<std::int64_t> mono_;
  mutable std::atomic<std::int64_t> waited_{0};
  mutable std::mutex waits_mutex_;
  mutable std::vector<std::int64_t> waits_;
};

// Shorthands over the system clock.
std::int64_t now_unix_ms();
std::int64_t monotonic_ms();

// steady_clock::now() + `timeout`, for timed waits. An endless time-out
// (hours::max()) gives time_point::max() instead of overflowing, a negative
// one gives now. Comparisons are in floating point so that neither side
// overflows.
template <typename Rep, typename Period>
std::chrono::steady_clock::time_point steady_deadline_after(
    const std::chrono::duration<Rep, Period>& timeout) {
  using std::chrono::steady_clock;
  using Seconds = std::chrono::duration<double>;
  const auto now = steady_clock::now();
  if (Seconds(timeout) >= Seconds(steady_clock::time_point::max() - now)) {
    return steady_clock::time_point::max();
  }
  if (Seconds(timeout) <= Seconds::zero()) return now;
  return now + std::chrono::ceil<steady_clock::duration>(timeout);
}

}  // namespace j4::core
