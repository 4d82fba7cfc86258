/*
 * Implements the capped FIFO of float samples: append trims the front down to the cap, fill copies
 * samples out clamped and pads with silence, and drop_oldest trims on request.
 */
#include "portable/render_queue.hpp"

#include <algorithm>
#include <cmath>

namespace j4::portable {

std::size_t render_queue_cap(std::uint32_t sample_rate, std::uint16_t channels) {
  // Dividing first keeps the cap in whole frames: 44'100 / 10 is 4'410 per channel.
  return static_cast<std::size_t>(sample_rate / 10) * channels;
}

void RenderQueue::append(std::span<const float> samples) {
  samples_.insert(samples_.end(), samples.begin(), samples.end());
  if (samples_.size() > cap_) {
    // A 1'000-sample append into an 800 cap erases the first 200.
    samples_.erase(samples_.begin(),
                   samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - cap_));
  }
}

void RenderQueue::drop_oldest(std::size_t count) {
  samples_.erase(samples_.begin(),
                 samples_.begin() + static_cast<std::ptrdiff_t>(std::min(count, samples_.size())));
}

void RenderQueue::fill(std::span<float> out) {
  const std::size_t taken = std::min(out.size(), samples_.size());
  for (std::size_t i = 0; i < taken; ++i) {
    const float value = samples_[i];
    out[i] = std::isfinite(value) ? std::clamp(value, -1.0F, 1.0F) : 0.0F;
  }
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(taken));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), 0.0F);
}

}  // namespace j4::portable
