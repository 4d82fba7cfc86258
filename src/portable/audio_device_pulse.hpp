#pragma once
// The PulseAudio backend of the audio device interface (it also serves on a
// server that speaks the PulseAudio protocol). Loopback capture records the
// monitor of the default sink as 32-bit float at that sink's rate and channel
// count, the server converting from the sink's own sample format (16, 24 or
// 32-bit integer, float); playback goes to the default sink. The server is the one libpulse finds
// through its usual settings (PULSE_SERVER and the client configuration); it is never spawned.

#include <chrono>
#include <memory>

#include "portable/audio_device.hpp"

namespace j4::portable {

struct PulseBackendOptions {
  // How long reaching the server and opening a stream may take.
  std::chrono::milliseconds setup_timeout{5'000};
  // The sound client's thread of each stream, and the thread that opens it,
  // ask for real-time scheduling (audio_realtime.hpp). Playback buffers 20 ms
  // where its thread got it, 40 ms where not (or without this option), since
  // a thread of normal priority on a loaded machine wakes too late for less.
  bool realtime_threads = true;
};

std::shared_ptr<AudioBackend> make_pulse_audio_backend(PulseBackendOptions options = {});

}  // namespace j4::portable
