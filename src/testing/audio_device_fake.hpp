#pragma once
// A scripted audio backend for tests: a capture source that plays back given
// packets and then, if asked, a live tone at the pace of real time; a
// recording playback sink that drains like a device would; and failures to
// inject at every step. Safe to use from the audio threads while a test reads
// what it recorded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "portable/audio_device.hpp"

namespace j4::testing {

struct FakeCaptureScript {
  portable::MixFormat format{48'000, 2, portable::SampleEncoding::Float32};
  // Handed out one per read, in order, right after the stream opens. A packet
  // of no frames and no data, not marked silent, is a read that finds nothing
  // ready (nothing_ready()).
  std::vector<portable::CapturedPacket> packets;
  // Once the packets are used up: a float tone of this amplitude, delivered as
  // fast as real time produces it. Zero: nothing more is ever delivered.
  float tone_amplitude = 0.0F;
  std::optional<core::Error> open_error;
  // Returned by the read that follows the last scripted packet.
  std::optional<core::Error> read_error;
};

struct FakeRenderScript {
  // Free space of an empty device buffer; the device drains it in real time.
  std::size_t buffer_frames = 4'800;
  // False: the device plays nothing, so what is written stays in its buffer.
  bool plays = true;
  std::optional<core::Error> open_error;
  // The write with this index (0 is the first) fails with write_error.
  std::optional<core::Error> write_error;
  std::size_t failing_write = 0;
};

// A capture of nothing but a live tone of `amplitude`, in the default format.
FakeCaptureScript live_tone(float amplitude);

// The scripted packet of a read that finds nothing ready.
inline portable::CapturedPacket nothing_ready() { return {}; }

// The format a render stream was opened with.
struct RenderOpen {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  friend bool operator==(const RenderOpen&, const RenderOpen&) = default;
};

class FakeAudioBackend final : public portable::AudioBackend {
 public:
  explicit FakeAudioBackend(FakeCaptureScript capture = {}, FakeRenderScript render = {});

  core::Result<std::unique_ptr<portable::CaptureStream>> open_loopback_capture(
      const core::StopSignal& stop) override;
  core::Result<std::unique_ptr<portable::RenderStream>> open_render(
      std::uint32_t sample_rate, std::uint16_t channels, const core::StopSignal& stop) override;

  // How often a capture stream was opened (successfully or not).
  std::size_t capture_opens() const;
  // How often the capture streams were read, whatever each read gave.
  std::size_t capture_reads() const;
  // Every render stream opened, in order.
  std::vector<RenderOpen> render_opens() const;
  // Every sample written to the render streams, in order (at most the first
  // 16 million). Includes the silence the render thread pads with.
  std::vector<float> rendered() const;
  // True once a written sample's magnitude reached `level`.
  bool rendered_at_least(float level) const;
  // True while a stream this backend opened is still open.
  bool any_stream_open() const;

 private:
  friend class FakeCaptureStream;
  friend class FakeRenderStream;

  struct Shared {
    mutable std::mutex mutex;
    FakeCaptureScript capture;
    FakeRenderScript render;
    std::size_t capture_opens = 0;
    std::size_t capture_reads = 0;
    std::vector<RenderOpen> render_opens;
    std::vector<float> rendered;
    float loudest = 0.0F;
    std::size_t writes = 0;
    int open_streams = 0;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace j4::testing
