#pragma once
// Clocks: wall time in Unix milliseconds and a monotonic millisecond count.
// Code that needs time takes a Clock so that tests can drive it.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace j4::core {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t wall_ms() const = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual std::int64_t monotonic_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t wall_ms() const override;
  std::int64_t monotonic_ms() const override;
  // The process-wide instance (never destroyed).
  static const SystemClock& instance();
};

// A clock that moves only when told; safe to read from other threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t wall_ms = 0, std::int64_t monotonic_ms = 0)
      : wall_(wall_ms), mono_(monotonic_ms) {}
  std::int64_t wall_ms() const override { return wall_.load(); }
  std::int64_t monotonic_ms() const override { return mono_.load(); }
  void set_wall_ms(std::int64_t ms) { wall_.store(ms); }
  // Moves both clocks forward.
  void advance_ms(std::int64_t ms) {
    wall_.fetch_add(ms);
    mono_.fetch_add(ms);
  }

 private:
  std::atomic<std::int64_t> wall_;
  std::atomic<std::int64_t> mono_;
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
