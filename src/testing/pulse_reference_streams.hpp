#pragma once
// Streams of a plain libpulse client that the audio latency benchmark measures
// the audio threads against, on the server PULSE_SERVER names (a private test
// server). A recording of a sink's monitor that notes when a loud sample first
// arrives and counts the gaps of a steady tone, and a playback stream that
// plays silence with an impulse on demand. Both hold 48000 Hz stereo float.
// Included by benchmarks only.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "portable/audio_realtime.hpp"

namespace j4::testing {

// A steady 1 kHz tone at a quarter of full scale; `frame` counts from its start.
inline float tone_sample(std::uint64_t frame, std::uint32_t rate) {
  constexpr double kHertz = 1'000.0;
  const double cycles = static_cast<double>(frame % rate) * kHertz / rate;
  return static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * cycles));
}

// Finds the gaps in a steady tone (tone_sample), read from the first channel
// of interleaved samples: stretches of 1 ms or more in which no sample leaves
// the quiet band, counted once the tone was first heard. The tone passes the
// band's edge every few samples; a gap is audio that went missing.
class ToneGaps {
 public:
  static constexpr float kQuietLevel = 0.02F;

  ToneGaps(std::uint32_t rate, std::uint16_t channels)
      : rate_(rate), channels_(channels), least_frames_(rate / 1'000) {}

  void add(std::span<const float> samples) {
    for (std::size_t i = 0; i + channels_ <= samples.size(); i += channels_) {
      if (std::fabs(samples[i]) < kQuietLevel) {
        ++quiet_;
        continue;
      }
      if (heard_ && quiet_ >= least_frames_) {
        ++gaps_;
        quiet_total_ += quiet_;
        longest_ = std::max(longest_, quiet_);
      }
      heard_ = true;
      quiet_ = 0;
    }
  }

  int gaps() const { return gaps_; }
  double total_ms() const { return millis(quiet_total_); }
  double longest_ms() const { return millis(longest_); }

 private:
  double millis(std::uint64_t frames) const {
    return 1'000.0 * static_cast<double>(frames) / rate_;
  }

  std::uint32_t rate_;
  std::uint16_t channels_;
  std::uint64_t least_frames_;
  bool heard_ = false;
  std::uint64_t quiet_ = 0;
  int gaps_ = 0;
  std::uint64_t quiet_total_ = 0;
  std::uint64_t longest_ = 0;
};

class PulseReferenceStreams {
 public:
  using Clock = std::chrono::steady_clock;

  // A sample louder than this counts as the impulse.
  static constexpr float kHeardLevel = 0.5F;
  static constexpr float kImpulseLevel = 0.9F;

  PulseReferenceStreams(const PulseReferenceStreams&) = delete;
  PulseReferenceStreams& operator=(const PulseReferenceStreams&) = delete;

  ~PulseReferenceStreams() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    for (pa_stream* stream : {record_, play_}) {
      if (stream == nullptr) continue;
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // Connects, records the monitor of `sink` and, when `play` is set, plays on
  // `sink`. Nothing when the server cannot be reached within 5 s.
  static std::unique_ptr<PulseReferenceStreams> open(const std::string& sink, bool play) {
    std::unique_ptr<PulseReferenceStreams> self(new PulseReferenceStreams());
    self->loop_ = pa_threaded_mainloop_new();
    if (self->loop_ == nullptr) return nullptr;
    pa_threaded_mainloop_lock(self->loop_);
    const bool started = self->start(sink, play);
    pa_threaded_mainloop_unlock(self->loop_);
    if (!started) return nullptr;
    return self;
  }

  // Forgets what was heard; the next loud sample on the monitor is noted.
  void listen() {
    heard_at_.store(0);
    listening_.store(true);
  }

  // When the monitor delivered the loud sample since listen(); nothing yet.
  std::optional<Clock::time_point> heard() const {
    const std::int64_t at = heard_at_.load();
    if (at == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(at));
  }

  // The playback stream puts an impulse at the start of what it writes next.
  void play_impulse() { impulse_.store(true); }

  // The gaps of the tone that the monitor delivered so far.
  ToneGaps tone_gaps() const {
    const std::lock_guard lock(gaps_mutex_);
    return gaps_;
  }

 private:
  PulseReferenceStreams() = default;

  static constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, 48'000, 2};

  // Called with the lock held.
  bool start(const std::string& sink, bool play) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "latency reference");
    if (context_ == nullptr ||
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      return false;
    }
    // Real-time like the threads under measurement, so that an impulse this
    // reference misses on a loaded machine is not counted against them.
    pa_threaded_mainloop_once_unlocked(
        loop_,
        [](pa_threaded_mainloop*, void*) {
          portable::make_thread_realtime(portable::system_realtime_routes());
        },
        nullptr);
    if (!wait_for([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) {
      return false;
    }
    // No latency is asked of the sink: the recording sees the monitor as the
    // streams under measurement leave it. Small fragments keep its own delay
    // to about a millisecond.
    record_ = pa_stream_new(context_, "reference recording", &kSpec, nullptr);
    if (record_ == nullptr) return false;
    pa_stream_set_read_callback(record_, on_readable, this);
    pa_buffer_attr record_attr{};
    record_attr.maxlength = static_cast<std::uint32_t>(-1);
    record_attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(1'000, &kSpec));
    const std::string monitor = sink + ".monitor";
    if (pa_stream_connect_record(record_, monitor.c_str(), &record_attr, PA_STREAM_NOFLAGS) < 0) {
      return false;
    }
    if (play) {
      play_ = pa_stream_new(context_, "reference playback", &kSpec, nullptr);
      if (play_ == nullptr) return false;
      pa_stream_set_write_callback(play_, on_writable, this);
      pa_buffer_attr play_attr{};
      play_attr.maxlength = static_cast<std::uint32_t>(-1);
      play_attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &kSpec));
      play_attr.prebuf = 0;
      play_attr.minreq = static_cast<std::uint32_t>(-1);
      if (pa_stream_connect_playback(play_, sink.c_str(), &play_attr, PA_STREAM_ADJUST_LATENCY,
                                     nullptr, nullptr) < 0) {
        return false;
      }
    }
    return wait_for([&] {
      return pa_stream_get_state(record_) == PA_STREAM_READY &&
             (play_ == nullptr || pa_stream_get_state(play_) == PA_STREAM_READY);
    });
  }

  // Called with the lock held; releases it between looks.
  template <typename Pred>
  bool wait_for(Pred done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (Clock::now() > deadline || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        return false;
      }
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(loop_);
    }
    return true;
  }

  static void on_readable(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseReferenceStreams*>(data);
    const void* bytes = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0) {
      if (size == 0) break;
      {
        const std::lock_guard lock(self->gaps_mutex_);
        if (bytes != nullptr) {
          self->gaps_.add({static_cast<const float*>(bytes), size / sizeof(float)});
        } else {
          // A hole in the recording holds no tone.
          const std::vector<float> hole(size / sizeof(float), 0.0F);
          self->gaps_.add(hole);
        }
      }
      if (bytes != nullptr && self->listening_.load()) {
        const auto* samples = static_cast<const float*>(bytes);
        for (std::size_t i = 0; i < size / sizeof(float); ++i) {
          if (std::fabs(samples[i]) > kHeardLevel) {
            self->heard_at_.store(Clock::now().time_since_epoch().count());
            self->listening_.store(false);
            break;
          }
        }
      }
      pa_stream_drop(stream);
    }
  }

  static void on_writable(pa_stream* stream, std::size_t bytes, void* data) {
    auto* self = static_cast<PulseReferenceStreams*>(data);
    std::vector<float>& buffer = self->silence_;
    buffer.assign(bytes / sizeof(float), 0.0F);
    if (buffer.size() >= 2 && self->impulse_.exchange(false)) {
      buffer[0] = kImpulseLevel;
      buffer[1] = kImpulseLevel;
    }
    pa_stream_write(stream, buffer.data(), buffer.size() * sizeof(float), nullptr, 0,
                    PA_SEEK_RELATIVE);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* record_ = nullptr;
  pa_stream* play_ = nullptr;
  std::vector<float> silence_;
  std::atomic<bool> listening_{false};
  std::atomic<std::int64_t> heard_at_{0};
  std::atomic<bool> impulse_{false};
  mutable std::mutex gaps_mutex_;
  ToneGaps gaps_{kSpec.rate, kSpec.channels};
};

}  // namespace j4::testing
