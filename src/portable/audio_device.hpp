#pragma once
// The sound system as the audio threads see it: a loopback recording of what
// the default output device plays, and a playback stream on that device.
// Backends: PulseAudio (audio_device_pulse.hpp) and a scripted fake for tests
// (audio_device_fake.hpp). Each stream belongs to the one thread that opened it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/util/error.hpp"
#include "core/util/stop_signal.hpp"
#include "portable/audio_format.hpp"

namespace j4::portable {

// One packet as the device delivered it, in the stream's mix format.
struct CapturedPacket {
  std::vector<std::uint8_t> data;  // frames × channels samples in the mix encoding
  std::size_t frames = 0;
  bool silent = false;  // the device says the packet holds silence; `data` may be empty
};

// A running loopback recording of the default output device.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // The format the packets carry: the device's rate and channel count, in the
  // sample encoding the backend records.
  virtual MixFormat format() const = 0;
  // The next packet already captured, without waiting; nothing when none is
  // ready. An error (the sound system's description) when the stream failed.
  virtual core::Result<std::optional<CapturedPacket>> next_packet() = 0;
};

// A running playback stream of interleaved float samples on the default device.
class RenderStream {
 public:
  virtual ~RenderStream() = default;
  // Frames the device can take now without waiting (its free buffer space).
  virtual core::Result<std::size_t> writable_frames() = 0;
  // Frames of the whole buffer that writable_frames() counts the free part of.
  virtual std::size_t buffer_frames() const = 0;
  // Queues whole frames for playback; at most writable_frames() of them.
  virtual core::Status write(std::span<const float> samples) = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Opens and starts the loopback recording at the device's rate and channel
  // count, which the caller checks. A null stream when `stop` was set while the sound system
  // was still being reached; an error when it cannot be opened.
  virtual core::Result<std::unique_ptr<CaptureStream>> open_loopback_capture(
      const core::StopSignal& stop) = 0;
  // Opens and starts playback of 32-bit float samples at this rate and channel
  // count, with a few tens of milliseconds from a write to the device playing
  // it when the buffer is kept full. A null stream when `stop` was set
  // meanwhile; an error when it cannot be opened.
  virtual core::Result<std::unique_ptr<RenderStream>> open_render(std::uint32_t sample_rate,
                                                                  std::uint16_t channels,
                                                                  const core::StopSignal& stop) = 0;
};

// The backend of this platform: PulseAudio (or a server that speaks its protocol).
std::shared_ptr<AudioBackend> platform_audio_backend();

}  // namespace j4::portable
