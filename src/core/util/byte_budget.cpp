/*
 * One mutex guards held_ and closed_, and both give_back and close notify the one condition
 * variable.
 */
#include "core/util/byte_budget.hpp"

namespace j4::core {

void ByteBudget::take(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // The wait passes when closed, when nothing is held (so a piece larger than the limit can go),
  // or when the bytes fit. Testing held_ <= limit_ first keeps limit_ - held_ from wrapping after
  // such an oversized take.
  returned_.wait(
      lock, [&] { return closed_ || held_ == 0 || (held_ <= limit_ && bytes <= limit_ - held_); });
  if (!closed_) held_ += bytes;
}

void ByteBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes < held_ ? bytes : held_;
  }
  returned_.notify_all();
}

void ByteBudget::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    held_ = 0;
  }
  returned_.notify_all();
}

std::size_t ByteBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace j4::core
