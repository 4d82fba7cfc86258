#pragma once
// A value that one thread replaces and others copy, behind a lock held only
// for the copy or the replacement.

#include <mutex>
#include <utility>

namespace j4::portable {

template <typename T>
class LockedValue {
 public:
  explicit LockedValue(T value = T{}) : value_(std::move(value)) {}

  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace j4::portable
