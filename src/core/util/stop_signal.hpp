#pragma once
// A request to stop, shared by the threads that must end on it and their
// owner: a one-way latch. Waits end early when it is set, and code that polls
// (a transfer loop, an audio thread) reads it with one lock-free atomic load.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/util/clock.hpp"

namespace j4::core {

class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the signal and wakes every waiter. Idempotent.
  void request_stop();
  // Never locks: safe on a real-time thread.
  bool is_set() const { return set_.load(); }
  // Waits until `duration` has passed or the signal is set; returns whether
  // it is set. A zero or negative duration returns at once.
  bool wait_for(Millis duration) const;

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::atomic<bool> set_{false};
};

}  // namespace j4::core
