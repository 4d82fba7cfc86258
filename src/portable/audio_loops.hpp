#pragma once
// The bodies of the capture and render threads of a media session. Each holds
// one end of a bounded channel of blocks shared with the link and the
// session's stop flag, and sets that flag when it ends, whatever the reason.
// Blocks are offered and taken without waiting, so neither the link nor the
// audio thread ever waits on the other.

#include <cstddef>

#include "core/util/channel.hpp"
#include "core/util/error.hpp"
#include "portable/audio_device.hpp"
#include "portable/pcm_packet.hpp"

namespace j4::portable {

// Blocks the channels between the link and an audio thread hold.
inline constexpr std::size_t kAudioChannelCapacity = 4;

// What the capture thread hands the link: a block, or the marker of a failed
// capture (error "audio_capture_failed"), after which nothing more comes.
using CaptureItem = core::Result<PcmPacket>;

// Records what the default output device plays and offers it as blocks, until
// `stop` is set or the link closes the channel (both a normal end). Every
// 10 ms it reads what the device delivered; once nothing came for 5 passes in
// a row it offers 10 ms of silence a pass instead, so that the link keeps
// sending. Blocks that find the channel full are dropped.
// Errors: "audio_format_unsupported" for a device format outside 1 to 8
// channels, 8000 to 192000 Hz, float or 16-bit; "audio_capture_overflow" for a
// packet over 1536000 samples; the sound system's description when it fails.
// On a failure it first offers the "audio_capture_failed" marker.
core::Status run_loopback_capture(AudioBackend& backend, core::Sender<CaptureItem> blocks,
                                  core::StopSignal& stop);

// Plays received blocks on the default output device until `stop` is set or
// the link closes the channel (both a normal end). Opens the device only once
// the first block has come, in that block's rate and channel count; keeps at
// most 100 ms queued, dropping the oldest audio first, and plays silence when
// the queue has run dry and the device runs low (render_fill.hpp). Audio
// that stays queued through a whole window of passes (render_backlog.hpp) is
// dropped down to 5 ms, oldest first, so that a burst does not delay what
// follows for good.
// Errors: "audio_format_changed" for a later block in another format; the
// sound system's description when it fails.
core::Status run_audio_render(AudioBackend& backend, core::Receiver<PcmPacket> blocks,
                              core::StopSignal& stop);

}  // namespace j4::portable
