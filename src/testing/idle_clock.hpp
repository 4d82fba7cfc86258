#pragma once
// A clock for tests whose time stands still: every wait lasts until the stop
// signal is set. A relay daemon on it makes one heartbeat and one claim (plus
// the job that claim brings), then idles without using the CPU until stopped.

#include "core/util/clock.hpp"
#include "core/util/stop_signal.hpp"

namespace j4::testing {

class IdleClock final : public core::Clock {
 public:
  explicit IdleClock(std::int64_t wall_ms) : wall_(wall_ms) {}
  std::int64_t wall_ms() const override { return wall_; }
  std::int64_t monotonic_ms() const override { return 0; }
  bool wait_or_stop(const core::StopSignal& stop, std::chrono::milliseconds) const override {
    // Bounded only so that a test that never stops its daemon cannot hang forever.
    stop.wait_for(std::chrono::hours(1));
    return stop.is_set();
  }

 private:
  const std::int64_t wall_;
};

}  // namespace j4::testing
