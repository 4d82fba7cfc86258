#pragma once
// Time and waiting for the relay daemon's loops.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/util/stop_signal.hpp"

namespace j4::relay {

class RelayClock {
 public:
  virtual ~RelayClock() = default;
  // Monotonic milliseconds since the clock was made (saturating).
  virtual std::uint64_t now_ms() const = 0;
  // Wall-clock time in Unix milliseconds (UTC).
  virtual std::int64_t wall_ms() const = 0;
  // Waits until `duration` has passed or `stop` is set; returns whether it is set.
  virtual bool wait_or_stop(const core::StopSignal& stop,
                            std::chrono::milliseconds duration) const = 0;
};

// The system's clocks; starts counting when made.
class SystemRelayClock final : public RelayClock {
 public:
  SystemRelayClock();
  std::uint64_t now_ms() const override;
  std::int64_t wall_ms() const override;
  bool wait_or_stop(const core::StopSignal& stop,
                    std::chrono::milliseconds duration) const override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// A clock for tests: time moves only when told, and a wait moves it by the
// waited duration at once (unless the stop is set). Safe across threads.
class ManualRelayClock final : public RelayClock {
 public:
  explicit ManualRelayClock(std::int64_t wall_ms = 1'700'000'000'000) : wall_(wall_ms) {}
  std::uint64_t now_ms() const override { return mono_.load(); }
  std::int64_t wall_ms() const override { return wall_.load(); }
  bool wait_or_stop(const core::StopSignal& stop,
                    std::chrono::milliseconds duration) const override;

  void advance_ms(std::uint64_t ms) const;
  void set_wall_ms(std::int64_t ms) { wall_.store(ms); }
  // Sum of every duration waited so far.
  std::uint64_t waited_ms() const { return waited_.load(); }
  // Every duration waited so far (stopped waits left out), in order.
  std::vector<std::uint64_t> waits() const;

 private:
  mutable std::atomic<std::uint64_t> mono_{0};
  mutable std::atomic<std::int64_t> wall_;
  mutable std::atomic<std::uint64_t> waited_{0};
  mutable std::mutex waits_mutex_;
  mutable std::vector<std::uint64_t> waits_;
};

}  // namespace j4::relay
