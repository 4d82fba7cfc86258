/*
 * Computes the 5 ms slack and tracks the least queued amount in each window.
 */
#include "portable/render_backlog.hpp"

#include <algorithm>

namespace j4::portable {

std::size_t render_backlog_slack(std::uint32_t sample_rate, std::uint16_t channels) {
  return static_cast<std::size_t>(sample_rate / 200) * channels;
}

std::size_t BacklogWatch::note(std::size_t queued) {
  least_ = std::min(least_, queued);
  if (++passes_ < window_) return 0;
  // With slack 10 and least 30, this returns 20.
  const std::size_t excess = least_ > slack_ ? least_ - slack_ : 0;
  passes_ = 0;
  least_ = std::numeric_limits<std::size_t>::max();
  return excess;
}

}  // namespace j4::portable
