#include "portable/audio_device_pulse.hpp"

#include <pulse/pulseaudio.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "portable/audio_realtime.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;
using Deadline = std::chrono::steady_clock::time_point;

constexpr const char* kClientName = "j4 portable audio";
constexpr auto kSetupPoll = 2ms;
// Buffer sizes in µs, all asked for with PA_STREAM_ADJUST_LATENCY.
// A monitor recording asks the sink for a latency of its fragment size, so
// the sink mixes in pieces that small and the capture thread, reading every
// 10 ms, gets the audio soon after the sink has mixed it.
constexpr pa_usec_t kCaptureFragment = 10'000;
// The whole delay of playback and the pieces the server asks for. The server
// splits the delay between the sink (half of what is left after two pieces)
// and the stream's own buffer (the rest), which the render thread tops up.
struct RenderBuffer {
  pa_usec_t latency;
  pa_usec_t request;
};
// A real-time render thread wakes on time: 20 ms (5 ms in the sink, 15 ms
// buffered), in pieces of 5 ms; 15 ms outlasts a pass delayed by two passes.
constexpr RenderBuffer kRealtimeRender{20'000, 5'000};
// A render thread of normal priority on a loaded machine often waits longer
// than 15 ms for a core, and each such wait loses audio (on two cores kept
// busy, hundreds of gaps a minute): 40 ms (10 ms in the sink, 30 ms
// buffered), in pieces of 10 ms, rides that out.
constexpr RenderBuffer kOrdinaryRender{40'000, 10'000};

core::Error pulse_error(int code, std::string_view what) {
  return core::Error::message(pa_strerror(code)).with_context(std::string(what));
}

class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    pa_threaded_mainloop_lock(loop_);
  }
  ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;
  void unlock() { pa_threaded_mainloop_unlock(loop_); }
  void lock() { pa_threaded_mainloop_lock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

enum class Waited { Done, Stopped, Failed };

// A connected context on its own threaded main loop.
class PulseConnection {
 public:
  PulseConnection() = default;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  ~PulseConnection() {
    if (loop_ == nullptr) return;
    {
      MainloopLock lock(loop_);
      if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
      }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  int last_error() const {
    return context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL;
  }

  // Called with the lock held: waits, releasing the lock between looks, until
  // `done` is true. Failed (with `error` set) when the context fails or the
  // deadline passes; Stopped when `stop` is set first.
  template <typename Pred>
  Waited wait(MainloopLock& lock, Pred done, Deadline deadline, const core::StopSignal& stop,
              int& error) {
    for (;;) {
      if (done()) return Waited::Done;
      const pa_context_state_t state = pa_context_get_state(context_);
      if (!PA_CONTEXT_IS_GOOD(state)) {
        error = last_error();
        if (error == PA_OK) error = PA_ERR_CONNECTIONTERMINATED;
        return Waited::Failed;
      }
      if (stop.is_set()) return Waited::Stopped;
      if (std::chrono::steady_clock::now() >= deadline) {
        error = PA_ERR_TIMEOUT;
        return Waited::Failed;
      }
      lock.unlock();
      std::this_thread::sleep_for(kSetupPoll);
      lock.lock();
    }
  }

  // Starts a main loop and connects to the server without spawning one.
  // A null connection when `stop` was set first.
  static core::Result<std::unique_ptr<PulseConnection>> open(Deadline deadline,
                                                             const core::StopSignal& stop,
                                                             bool realtime) {
    auto connection = std::make_unique<PulseConnection>();
    connection->loop_ = pa_threaded_mainloop_new();
    if (connection->loop_ == nullptr) {
      return std::unexpected(pulse_error(PA_ERR_INTERNAL, "starting the sound client"));
    }
    MainloopLock lock(connection->loop_);
    connection->context_ =
        pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), kClientName);
    if (connection->context_ == nullptr) {
      return std::unexpected(pulse_error(PA_ERR_INTERNAL, "starting the sound client"));
    }
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return std::unexpected(
          pulse_error(connection->last_error(), "connecting to the sound server"));
    }
    if (pa_threaded_mainloop_start(connection->loop_) < 0) {
      return std::unexpected(pulse_error(PA_ERR_INTERNAL, "starting the sound client"));
    }
    // The client's thread moves the stream's data to and from the server.
    if (realtime) {
      pa_threaded_mainloop_once_unlocked(
          connection->loop_,
          [](pa_threaded_mainloop*, void*) { make_thread_realtime(system_realtime_routes()); },
          nullptr);
    }
    int error = PA_OK;
    pa_context* context = connection->context_;
    const Waited waited = connection->wait(
        lock, [&] { return pa_context_get_state(context) == PA_CONTEXT_READY; }, deadline, stop,
        error);
    if (waited == Waited::Stopped) return nullptr;
    if (waited == Waited::Failed) {
      return std::unexpected(pulse_error(error, "connecting to the sound server"));
    }
    return connection;
  }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct SinkQuery {
  bool server_done = false;
  std::optional<std::string> default_sink;
  bool sink_done = false;
  std::optional<pa_sample_spec> spec;
  pa_channel_map map{};
  std::string monitor;
};

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
  auto* query = static_cast<SinkQuery*>(data);
  if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0') {
    query->default_sink = info->default_sink_name;
  }
  query->server_done = true;
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* query = static_cast<SinkQuery*>(data);
  if (eol != 0 || info == nullptr) {
    query->sink_done = true;
    return;
  }
  query->spec = info->sample_spec;
  query->map = info->channel_map;
  if (info->monitor_source_name != nullptr) query->monitor = info->monitor_source_name;
}

// Runs `operation` (which starts a request whose callback sets `*done`) and
// waits for it. Called with the lock held.
template <typename Start>
core::Status run_query(PulseConnection& connection, MainloopLock& lock, Start start,
                       const bool* done, Deadline deadline, const core::StopSignal& stop,
                       bool& stopped, std::string_view what) {
  pa_operation* operation = start();
  if (operation == nullptr) return std::unexpected(pulse_error(connection.last_error(), what));
  int error = PA_OK;
  const Waited waited = connection.wait(
      lock, [&] { return *done; }, deadline, stop, error);
  if (waited != Waited::Done) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  if (waited == Waited::Stopped) stopped = true;
  if (waited == Waited::Failed) return std::unexpected(pulse_error(error, what));
  return {};
}

// Waits until a new stream is ready for data. Called with the lock held.
core::Status wait_stream_ready(PulseConnection& connection, MainloopLock& lock, pa_stream* stream,
                               Deadline deadline, const core::StopSignal& stop, bool& stopped,
                               std::string_view what) {
  int error = PA_OK;
  bool stream_failed = false;
  const Waited waited = connection.wait(
      lock,
      [&] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        stream_failed = !PA_STREAM_IS_GOOD(state);
        return state == PA_STREAM_READY || stream_failed;
      },
      deadline, stop, error);
  if (waited == Waited::Stopped) {
    stopped = true;
    return {};
  }
  if (waited == Waited::Failed) return std::unexpected(pulse_error(error, what));
  if (stream_failed) return std::unexpected(pulse_error(connection.last_error(), what));
  return {};
}

// The stream's error when it is no longer usable. Called with the lock held.
core::Status check_stream(PulseConnection& connection, pa_stream* stream, std::string_view what) {
  if (pa_stream_get_state(stream) != PA_STREAM_READY) {
    int error = connection.last_error();
    if (error == PA_OK) error = PA_ERR_CONNECTIONTERMINATED;
    return std::unexpected(pulse_error(error, what));
  }
  return {};
}

class PulseCaptureStream final : public CaptureStream {
 public:
  PulseCaptureStream(std::unique_ptr<PulseConnection> connection, pa_stream* stream,
                     MixFormat format, std::size_t frame_size)
      : connection_(std::move(connection)),
        stream_(stream),
        format_(format),
        frame_size_(frame_size) {}

  ~PulseCaptureStream() override {
    MainloopLock lock(connection_->loop());
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  MixFormat format() const override { return format_; }

  core::Result<std::optional<CapturedPacket>> next_packet() override {
    MainloopLock lock(connection_->loop());
    if (auto ok = check_stream(*connection_, stream_, "recording the output device"); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    const std::size_t readable = pa_stream_readable_size(stream_);
    if (readable == static_cast<std::size_t>(-1)) {
      return std::unexpected(pulse_error(connection_->last_error(), "recording the output device"));
    }
    if (readable == 0) return std::nullopt;
    const void* data = nullptr;
    std::size_t size = 0;
    if (pa_stream_peek(stream_, &data, &size) < 0) {
      return std::unexpected(pulse_error(connection_->last_error(), "recording the output device"));
    }
    if (size == 0) return std::nullopt;
    CapturedPacket packet;
    if (data == nullptr) {
      // A hole in the recording: that stretch holds no audio.
      packet.silent = true;
      packet.frames = size / frame_size_;
    } else {
      // Fragments normally hold whole frames; a split frame is carried over.
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      carry_.insert(carry_.end(), bytes, bytes + size);
      packet.frames = carry_.size() / frame_size_;
      const std::size_t used = packet.frames * frame_size_;
      packet.data.assign(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(used));
      carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(used));
    }
    pa_stream_drop(stream_);
    if (packet.frames == 0) return std::nullopt;
    return packet;
  }

 private:
  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_;
  MixFormat format_;
  std::size_t frame_size_;
  std::vector<std::uint8_t> carry_;
};

class PulseRenderStream final : public RenderStream {
 public:
  PulseRenderStream(std::unique_ptr<PulseConnection> connection, pa_stream* stream,
                    std::uint16_t channels, std::size_t buffer_frames)
      : connection_(std::move(connection)),
        stream_(stream),
        channels_(channels),
        buffer_frames_(buffer_frames) {}

  ~PulseRenderStream() override {
    MainloopLock lock(connection_->loop());
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  core::Result<std::size_t> writable_frames() override {
    MainloopLock lock(connection_->loop());
    if (auto ok = check_stream(*connection_, stream_, "playing audio"); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    const std::size_t bytes = pa_stream_writable_size(stream_);
    if (bytes == static_cast<std::size_t>(-1)) {
      return std::unexpected(pulse_error(connection_->last_error(), "playing audio"));
    }
    return bytes / (sizeof(float) * channels_);
  }

  std::size_t buffer_frames() const override { return buffer_frames_; }

  core::Status write(std::span<const float> samples) override {
    if (samples.empty()) return {};
    MainloopLock lock(connection_->loop());
    if (pa_stream_write(stream_, samples.data(), samples.size_bytes(), nullptr, 0,
                        PA_SEEK_RELATIVE) < 0) {
      return std::unexpected(pulse_error(connection_->last_error(), "playing audio"));
    }
    return {};
  }

 private:
  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_;
  std::uint16_t channels_;
  std::size_t buffer_frames_;
};

// Frees a stream that never became ready. Called with the lock held.
void discard_stream(pa_stream*& stream) {
  if (stream == nullptr) return;
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

struct CaptureSetup {
  pa_stream* stream = nullptr;
  MixFormat format;
  std::size_t frame_size = 0;
};

// Finds the default sink and starts recording its monitor as 32-bit float at
// the sink's rate and channel count; the server converts from the sink's own
// sample format. Called with the lock held; `setup.stream` is set once created.
core::Status start_capture(PulseConnection& connection, MainloopLock& lock, Deadline deadline,
                           const core::StopSignal& stop, bool& stopped, CaptureSetup& setup) {
  pa_context* context = connection.context();
  SinkQuery query;
  auto server = run_query(
      connection, lock, [&] { return pa_context_get_server_info(context, on_server_info, &query); },
      &query.server_done, deadline, stop, stopped, "finding the default output device");
  if (!server || stopped) return server;
  if (!query.default_sink) {
    return std::unexpected(pulse_error(PA_ERR_NOENTITY, "finding the default output device"));
  }
  auto sink = run_query(
      connection, lock,
      [&] {
        return pa_context_get_sink_info_by_name(context, query.default_sink->c_str(), on_sink_info,
                                                &query);
      },
      &query.sink_done, deadline, stop, stopped, "reading the default output device");
  if (!sink || stopped) return sink;
  if (!query.spec || query.monitor.empty() || pa_sample_spec_valid(&*query.spec) == 0) {
    return std::unexpected(pulse_error(PA_ERR_NOENTITY, "reading the default output device"));
  }

  pa_sample_spec spec = *query.spec;
  spec.format = PA_SAMPLE_FLOAT32LE;
  const bool map_ok = pa_channel_map_valid(&query.map) != 0 && query.map.channels == spec.channels;
  setup.stream = pa_stream_new(context, "loopback capture", &spec, map_ok ? &query.map : nullptr);
  if (setup.stream == nullptr) {
    return std::unexpected(pulse_error(connection.last_error(), "recording the output device"));
  }
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragment, &spec));
  if (pa_stream_connect_record(setup.stream, query.monitor.c_str(), &attr,
                               PA_STREAM_ADJUST_LATENCY) < 0) {
    return std::unexpected(pulse_error(connection.last_error(), "recording the output device"));
  }
  setup.format.sample_rate = spec.rate;
  setup.format.channels = spec.channels;
  setup.format.encoding = SampleEncoding::Float32;
  setup.frame_size = pa_frame_size(&spec);
  return wait_stream_ready(connection, lock, setup.stream, deadline, stop, stopped,
                           "recording the output device");
}

// Starts playback of float samples on the default sink with `wanted`
// buffering. Called with the lock held; `stream` is set once created, and
// `buffer_frames` to the stream's own buffer once it is ready.
core::Status start_render(PulseConnection& connection, MainloopLock& lock, std::uint32_t rate,
                          std::uint16_t channels, RenderBuffer wanted, Deadline deadline,
                          const core::StopSignal& stop, bool& stopped, pa_stream*& stream,
                          std::size_t& buffer_frames) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = rate;
  spec.channels = static_cast<std::uint8_t>(channels);
  if (channels > PA_CHANNELS_MAX || pa_sample_spec_valid(&spec) == 0) {
    return std::unexpected(pulse_error(PA_ERR_INVALID, "playing audio"));
  }
  pa_channel_map map;
  const bool map_ok =
      pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT) != nullptr;
  stream = pa_stream_new(connection.context(), "playback", &spec, map_ok ? &map : nullptr);
  if (stream == nullptr) {
    return std::unexpected(pulse_error(connection.last_error(), "playing audio"));
  }
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(wanted.latency, &spec));
  // Plays from the first write on and never pauses to refill: the render
  // thread keeps the buffer full, with silence when nothing came, and audio
  // that comes too late is better lost than making all that follows late.
  attr.prebuf = 0;
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(wanted.request, &spec));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                 nullptr) < 0) {
    return std::unexpected(pulse_error(connection.last_error(), "playing audio"));
  }
  auto ready =
      wait_stream_ready(connection, lock, stream, deadline, stop, stopped, "playing audio");
  if (!ready || stopped) return ready;
  const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
  buffer_frames = (granted != nullptr ? granted->tlength : attr.tlength) / pa_frame_size(&spec);
  return {};
}

class PulseAudioBackend final : public AudioBackend {
 public:
  explicit PulseAudioBackend(PulseBackendOptions options) : options_(options) {}

  core::Result<std::unique_ptr<CaptureStream>> open_loopback_capture(
      const core::StopSignal& stop) override {
    const Deadline deadline = std::chrono::steady_clock::now() + options_.setup_timeout;
    auto opened = PulseConnection::open(deadline, stop, options_.realtime_threads);
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) return nullptr;
    std::unique_ptr<PulseConnection> connection = std::move(*opened);
    CaptureSetup setup;
    bool stopped = false;
    core::Status started;
    {
      MainloopLock lock(connection->loop());
      started = start_capture(*connection, lock, deadline, stop, stopped, setup);
      if (!started || stopped) discard_stream(setup.stream);
    }
    if (!started) return std::unexpected(std::move(started.error()));
    if (stopped) return nullptr;
    if (options_.realtime_threads) make_thread_realtime(system_realtime_routes());
    return std::make_unique<PulseCaptureStream>(std::move(connection), setup.stream, setup.format,
                                                setup.frame_size);
  }

  core::Result<std::unique_ptr<RenderStream>> open_render(std::uint32_t sample_rate,
                                                          std::uint16_t channels,
                                                          const core::StopSignal& stop) override {
    const Deadline deadline = std::chrono::steady_clock::now() + options_.setup_timeout;
    auto opened = PulseConnection::open(deadline, stop, options_.realtime_threads);
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) return nullptr;
    std::unique_ptr<PulseConnection> connection = std::move(*opened);
    // Asked first, since the buffer the stream needs depends on the answer.
    const bool realtime = options_.realtime_threads &&
                          make_thread_realtime(system_realtime_routes()) != RealtimeGrant::Refused;
    pa_stream* stream = nullptr;
    std::size_t buffer_frames = 0;
    bool stopped = false;
    core::Status started;
    {
      MainloopLock lock(connection->loop());
      started = start_render(*connection, lock, sample_rate, channels,
                             realtime ? kRealtimeRender : kOrdinaryRender, deadline, stop, stopped,
                             stream, buffer_frames);
      if (!started || stopped) discard_stream(stream);
    }
    if (!started) return std::unexpected(std::move(started.error()));
    if (stopped) return nullptr;
    return std::make_unique<PulseRenderStream>(std::move(connection), stream, channels,
                                               buffer_frames);
  }

 private:
  PulseBackendOptions options_;
};

}  // namespace

std::shared_ptr<AudioBackend> make_pulse_audio_backend(PulseBackendOptions options) {
  return std::make_shared<PulseAudioBackend>(options);
}

std::shared_ptr<AudioBackend> platform_audio_backend() { return make_pulse_audio_backend(); }

}  // namespace j4::portable
