/*
 * Implements the scripted audio backend. The backend and every stream it opens share one Shared
 * block, guarded by its mutex, holding the scripts, the counters and everything rendered. Capture
 * streams replay the scripted packets, then give the read error once, then a 440 Hz tone paced by
 * the steady clock since the stream opened. Render streams model a buffer that drains at the
 * stream's rate, record written samples and their peak, and can fail one chosen write. Stream
 * constructors and destructors keep the open-stream count that any_stream_open() reads.
 */
#include "testing/audio_device_fake.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace j4::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Caps rendered() at 16 million floats. Later samples still raise loudest and count as written
// frames, but are not stored.
constexpr std::size_t kMaxRecordedSamples = 16'000'000;
constexpr double kToneHz = 440.0;

// Writes the float's bit pattern as four bytes, least significant first, whatever the host byte
// order.
void append_float_le(std::vector<std::uint8_t>& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

}  // namespace

// Per-stream cursor over the shared capture script: the next packet index, whether the read error
// has fired, and the tone frames delivered so far.
class FakeCaptureStream final : public portable::CaptureStream {
 public:
  explicit FakeCaptureStream(std::shared_ptr<FakeAudioBackend::Shared> shared)
      : shared_(std::move(shared)), opened_(Clock::now()) {
    // The format is copied under the lock at open and read without it afterwards.
    std::lock_guard lock(shared_->mutex);
    format_ = shared_->capture.format;
    ++shared_->open_streams;
  }
  ~FakeCaptureStream() override {
    std::lock_guard lock(shared_->mutex);
    --shared_->open_streams;
  }

  portable::MixFormat format() const override { return format_; }

  core::Result<std::optional<portable::CapturedPacket>> next_packet() override {
    std::lock_guard lock(shared_->mutex);
    ++shared_->capture_reads;
    const FakeCaptureScript& script = shared_->capture;
    if (next_ < script.packets.size()) {
      const portable::CapturedPacket& packet = script.packets[next_++];
      // The all-empty, non-silent packet stands for a read that finds nothing ready. It is
      // reported as no packet rather than as a zero-frame packet.
      if (packet.frames == 0 && packet.data.empty() && !packet.silent) return std::nullopt;
      return packet;
    }
    // The error fires once per stream, on the first read after the packets run out. Later reads
    // fall through to the tone or to nothing.
    if (script.read_error && !failed_) {
      failed_ = true;
      return std::unexpected(*script.read_error);
    }
    // With no tone, or with no channels, the stream stays empty from here on.
    if (script.tone_amplitude <= 0.0F || format_.channels == 0) return std::nullopt;
    // Hand out the frames that real time has produced since the last read.
    const auto elapsed = std::chrono::duration<double>(Clock::now() - opened_).count();
    // These are the frames owed since the stream opened; for example, 0.25 s at 48000 Hz gives
    // 12000. The clock runs from open, so time spent on scripted packets counts too.
    const auto due = static_cast<std::uint64_t>(elapsed * format_.sample_rate);
    if (due <= tone_frames_) return std::nullopt;
    // Capped at one second of frames per read: after a 3 s pause at 48 kHz, this read gives 48000
    // frames and the remaining frames follow on later reads.
    const std::uint64_t frames = std::min<std::uint64_t>(due - tone_frames_, format_.sample_rate);
    portable::CapturedPacket packet;
    packet.frames = static_cast<std::size_t>(frames);
    packet.data.reserve(packet.frames * format_.channels * 4);
    for (std::uint64_t i = 0; i < frames; ++i) {
      // Time is derived from the running frame count, so the sine's phase continues across packets
      // without a jump.
      const double t = static_cast<double>(tone_frames_ + i) / format_.sample_rate;
      const auto value = static_cast<float>(script.tone_amplitude *
                                            std::sin(2.0 * std::numbers::pi * kToneHz * t));
      for (std::uint16_t c = 0; c < format_.channels; ++c) {
        if (format_.encoding == portable::SampleEncoding::Int16) {
          // Scales the sample to the int16 range and stores it little-endian; amplitude 1.0 gives
          // 32767.
          const auto raw = static_cast<std::int16_t>(std::lround(value * 32767.0F));
          packet.data.push_back(static_cast<std::uint8_t>(raw & 0xFF));
          packet.data.push_back(static_cast<std::uint8_t>((raw >> 8) & 0xFF));
        } else {
          append_float_le(packet.data, value);
        }
      }
    }
    tone_frames_ += frames;
    return packet;
  }

 private:
  std::shared_ptr<FakeAudioBackend::Shared> shared_;
  portable::MixFormat format_;
  Clock::time_point opened_;
  std::size_t next_ = 0;
  bool failed_ = false;
  std::uint64_t tone_frames_ = 0;
};

// Render stream whose buffer fill is inferred as frames written minus the frames the clock says
// were played since open.
class FakeRenderStream final : public portable::RenderStream {
 public:
  FakeRenderStream(std::shared_ptr<FakeAudioBackend::Shared> shared, std::uint32_t rate,
                   std::uint16_t channels)
      : shared_(std::move(shared)), rate_(rate), channels_(channels), opened_(Clock::now()) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->open_streams;
  }
  ~FakeRenderStream() override {
    std::lock_guard lock(shared_->mutex);
    --shared_->open_streams;
  }

  core::Result<std::size_t> writable_frames() override {
    std::lock_guard lock(shared_->mutex);
    // What the device has played since it opened leaves room in its buffer.
    const auto elapsed = std::chrono::duration<double>(Clock::now() - opened_).count();
    // With plays false nothing drains, so writes fill the buffer until writable_frames() reaches
    // zero.
    const auto played =
        shared_->render.plays ? static_cast<std::uint64_t>(elapsed * rate_) : std::uint64_t{0};
    // Padding is what was written but not yet played. If more was played than written, the buffer
    // counts as empty rather than negative.
    const std::uint64_t padding = written_frames_ > played ? written_frames_ - played : 0;
    const std::size_t buffer = shared_->render.buffer_frames;
    // For example, with buffer 4800, written 6000 and played 2400, the padding is 3600 and 1200
    // frames are writable.
    return padding >= buffer ? 0 : buffer - static_cast<std::size_t>(padding);
  }

  std::size_t buffer_frames() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->render.buffer_frames;
  }

  core::Status write(std::span<const float> samples) override {
    std::lock_guard lock(shared_->mutex);
    // Each write across all render streams takes the next shared index, including the write that
    // fails.
    const std::size_t index = shared_->writes++;
    // Only the write at failing_write fails, and its samples are neither counted nor recorded.
    if (shared_->render.write_error && index == shared_->render.failing_write) {
      return std::unexpected(*shared_->render.write_error);
    }
    // Samples are interleaved, so frames are the sample count divided by channels; a trailing
    // partial frame is not counted.
    written_frames_ += samples.size() / channels_;
    for (float sample : samples) shared_->loudest = std::max(shared_->loudest, std::fabs(sample));
    // This is the room left under the cap; min() keeps the subtraction from going below zero once
    // the cap is reached.
    const std::size_t room =
        kMaxRecordedSamples - std::min(kMaxRecordedSamples, shared_->rendered.size());
    const std::size_t kept = std::min(room, samples.size());
    shared_->rendered.insert(shared_->rendered.end(), samples.begin(),
                             samples.begin() + static_cast<std::ptrdiff_t>(kept));
    return {};
  }

 private:
  std::shared_ptr<FakeAudioBackend::Shared> shared_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  Clock::time_point opened_;
  std::uint64_t written_frames_ = 0;
};

FakeCaptureScript live_tone(float amplitude) {
  FakeCaptureScript script;
  script.tone_amplitude = amplitude;
  return script;
}

FakeAudioBackend::FakeAudioBackend(FakeCaptureScript capture, FakeRenderScript render)
    : shared_(std::make_shared<Shared>()) {
  shared_->capture = std::move(capture);
  shared_->render = std::move(render);
}

// Opening never blocks, so the stop signal goes unused.
core::Result<std::unique_ptr<portable::CaptureStream>> FakeAudioBackend::open_loopback_capture(
    const core::StopSignal&) {
  {
    std::lock_guard lock(shared_->mutex);
    // Counted before the error check, so failed opens also show in capture_opens().
    ++shared_->capture_opens;
    if (shared_->capture.open_error) return std::unexpected(*shared_->capture.open_error);
  }
  // The lock is already released because the stream's constructor takes the same non-recursive
  // mutex.
  return std::make_unique<FakeCaptureStream>(shared_);
}

core::Result<std::unique_ptr<portable::RenderStream>> FakeAudioBackend::open_render(
    std::uint32_t sample_rate, std::uint16_t channels, const core::StopSignal&) {
  {
    std::lock_guard lock(shared_->mutex);
    // Recorded before the error check, so a failing open still appears in render_opens().
    shared_->render_opens.push_back({sample_rate, channels});
    if (shared_->render.open_error) return std::unexpected(*shared_->render.open_error);
  }
  return std::make_unique<FakeRenderStream>(shared_, sample_rate, channels);
}

std::size_t FakeAudioBackend::capture_opens() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->capture_opens;
}

std::size_t FakeAudioBackend::capture_reads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->capture_reads;
}

std::vector<RenderOpen> FakeAudioBackend::render_opens() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->render_opens;
}

std::vector<float> FakeAudioBackend::rendered() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->rendered;
}

bool FakeAudioBackend::rendered_at_least(float level) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->loudest >= level;
}

bool FakeAudioBackend::any_stream_open() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->open_streams > 0;
}

}  // namespace j4::testing
