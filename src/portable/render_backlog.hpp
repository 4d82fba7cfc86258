#pragma once
// Keeps the render thread's play queue from holding on to a backlog. Blocks
// come exactly as fast as the device plays them, so audio that piled up once
// (while the device opened, or in a burst after a stall of the link or of the
// thread) would otherwise stay queued, and late, for as long as the stream
// runs. Audio still queued after every pass of a whole window only waits: all
// but a little slack of it is dropped, oldest first.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace j4::portable {

// Passes of the render loop over which the least queued audio is taken.
inline constexpr std::size_t kBacklogWindowPasses = 100;

// Samples that 5 ms of audio take, in whole frames: the slack left queued.
std::size_t render_backlog_slack(std::uint32_t sample_rate, std::uint16_t channels);

class BacklogWatch {
 public:
  // `slack` and what note() is given are whole frames, and so is every answer.
  BacklogWatch(std::size_t slack, std::size_t window_passes)
      : slack_(slack), window_(window_passes) {}

  // Notes what a pass left queued. How many of the oldest samples to drop:
  // at the end of a window, what its least queued amount held beyond the
  // slack; otherwise 0.
  std::size_t note(std::size_t queued);

 private:
  std::size_t slack_;
  std::size_t window_;
  std::size_t passes_ = 0;
  std::size_t least_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace j4::portable
