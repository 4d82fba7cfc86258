#include "portable/worker_timing.hpp"

#include <thread>

namespace j4::portable {

std::shared_ptr<const core::Clock> system_clock() { return core::SystemClock::shared(); }

void sleep_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

WorkerTiming real_timing() { return {system_clock(), sleep_pause}; }

WorkerTiming completed(WorkerTiming timing) {
  if (!timing.clock) timing.clock = system_clock();
  if (!timing.pause) timing.pause = sleep_pause;
  return timing;
}

}  // namespace j4::portable
