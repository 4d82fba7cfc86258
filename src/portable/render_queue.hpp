#pragma once
// The play queue of the render thread: samples waiting for the device, first in
// first out, never more than 100 ms of audio.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace j4::portable {

// Samples that 100 ms of audio take: rate / 10 × channels.
std::size_t render_queue_cap(std::uint32_t sample_rate, std::uint16_t channels);

class RenderQueue {
 public:
  // A queue that keeps at most `cap` samples.
  explicit RenderQueue(std::size_t cap) : cap_(cap) {}

  // Appends samples at the back; once over the cap the oldest samples are
  // dropped, so that exactly `cap` remain and the newest audio is kept.
  void append(std::span<const float> samples);

  // Fills `out` with the oldest samples, removing them, and with 0.0 once the
  // queue is empty; every value clamped to ±1, a non-finite one written as 0.0.
  void fill(std::span<float> out);

  // Drops the `count` oldest samples (all of them when fewer are queued).
  void drop_oldest(std::size_t count);

  std::size_t size() const { return samples_.size(); }
  std::size_t cap() const { return cap_; }

 private:
  std::size_t cap_;
  std::deque<float> samples_;
};

}  // namespace j4::portable
