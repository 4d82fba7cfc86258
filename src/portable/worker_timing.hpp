#pragma once
// The time that the portable workers and their session threads run on: a
// monotonic clock and a way to wait. Both are injected, so that tests of
// heartbeats, deadlines and watchers run in virtual time.

#include <chrono>
#include <functional>
#include <memory>

#include "core/util/clock.hpp"

namespace j4::portable {

// Waits `duration` (or, in a test, moves a virtual clock on by it).
using Pause = std::function<void(std::chrono::milliseconds duration)>;

struct WorkerTiming {
  std::shared_ptr<const core::Clock> clock;
  Pause pause;
};

// The system clock, shared without owning it (it is never destroyed).
std::shared_ptr<const core::Clock> system_clock();

// Sleeps the calling thread.
void sleep_pause(std::chrono::milliseconds duration);

// The system clock and sleep_pause.
WorkerTiming real_timing();

// `timing` with its missing parts filled from real_timing().
WorkerTiming completed(WorkerTiming timing);

}  // namespace j4::portable
