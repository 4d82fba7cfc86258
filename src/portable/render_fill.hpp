#pragma once
// How much the render thread writes in a pass. Blocks arrive with the jitter
// of the link and of the thread that takes them, so a pass often finds the
// play queue empty while the device still holds audio for several passes.
// Filling the device's free space with silence then would put a gap into the
// audio that comes a moment later, and delay all that follows by as much.
// Silence is written only where the device would otherwise run low: a device
// that runs dry skips what it is given late, which is worse.

#include <cstddef>
#include <cstdint>

namespace j4::portable {

// Frames that 5 ms of audio take: the least a pass leaves in the device.
std::size_t render_low_mark(std::uint32_t sample_rate);

// Frames to write in a pass: the `queued` frames, as many as are `writable`,
// and as much silence beyond them as brings what the device holds up to
// `low_mark`. `buffer` is the device's whole buffer, of which `writable` is
// free (a `writable` above `buffer` counts as an empty device).
std::size_t render_write_frames(std::size_t queued, std::size_t writable, std::size_t buffer,
                                std::size_t low_mark);

}  // namespace j4::portable
