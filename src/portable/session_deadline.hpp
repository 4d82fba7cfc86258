#pragma once
// When a media session must end unless its worker refreshes it: a monotonic
// instant in milliseconds (core::Clock::monotonic_ms) behind a lock, written
// by the worker and read by the session watcher.

#include <cstdint>
#include <memory>
#include <mutex>

namespace j4::portable {

class SessionDeadline {
 public:
  explicit SessionDeadline(std::int64_t at_ms) : at_ms_(at_ms) {}

  void set(std::int64_t at_ms) {
    std::lock_guard lock(mutex_);
    at_ms_ = at_ms;
  }
  std::int64_t get() const {
    std::lock_guard lock(mutex_);
    return at_ms_;
  }

 private:
  mutable std::mutex mutex_;
  std::int64_t at_ms_;
};

using SharedDeadline = std::shared_ptr<SessionDeadline>;

}  // namespace j4::portable
