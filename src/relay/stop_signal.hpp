#pragma once
// The request to stop a relay daemon, shared by its threads and its owner.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace j4::relay {

class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the signal and wakes every waiter. Idempotent.
  void request_stop();
  bool is_set() const;
  // Waits until `duration` has passed or the signal is set; returns whether
  // it is set. A zero duration returns at once.
  bool wait_for(std::chrono::milliseconds duration) const;
  // Mirrors the signal for calls that poll a flag (HTTP cancellation).
  const std::atomic<bool>* flag() const { return &mirror_; }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
  std::atomic<bool> mirror_{false};
};

// Sets the signal and wakes every waiter.
inline void request_stop(StopSignal& stop) { stop.request_stop(); }

}  // namespace j4::relay
