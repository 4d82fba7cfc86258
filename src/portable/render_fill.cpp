/*
 * Computes the 5 ms low mark and the frames a pass writes: queued audio, plus silence only up to
 * that mark.
 */
#include "portable/render_fill.hpp"

#include <algorithm>

namespace j4::portable {

std::size_t render_low_mark(std::uint32_t sample_rate) { return sample_rate / 200; }

std::size_t render_write_frames(std::size_t queued, std::size_t writable, std::size_t buffer,
                                std::size_t low_mark) {
  const std::size_t held = buffer > writable ? buffer - writable : 0;
  const std::size_t to_low_mark = low_mark > held ? low_mark - held : 0;
  // With buffer 720, writable 600 and mark 240, the device holds 120, so 120 are written.
  return std::min(writable, std::max(queued, to_low_mark));
}

}  // namespace j4::portable
