#pragma once
// A relay clock for tests whose time stands still: every wait lasts until the
// stop signal is set. A daemon on it makes one heartbeat and one claim (plus
// the job that claim brings), then idles without using the CPU until stopped.

#include "relay/relay_clock.hpp"

namespace j4::testing {

class IdleRelayClock final : public relay::RelayClock {
 public:
  explicit IdleRelayClock(std::int64_t wall_ms = 1'700'000'000'000) : wall_(wall_ms) {}
  std::uint64_t now_ms() const override { return 0; }
  std::int64_t wall_ms() const override { return wall_; }
  bool wait_or_stop(const core::StopSignal& stop, std::chrono::milliseconds) const override {
    // Bounded only so that a test that never stops its daemon cannot hang forever.
    stop.wait_for(std::chrono::hours(1));
    return stop.is_set();
  }

 private:
  const std::int64_t wall_;
};

}  // namespace j4::testing
