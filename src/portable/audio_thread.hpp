#pragma once
// The capture or render thread that a media link starts, and its outcome.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/util/error.hpp"
#include "core/util/thread.hpp"

namespace j4::portable {

// The error "audio_worker_failed": an audio thread ended by an exception. What
// it carried is dropped.
core::Error audio_worker_failed_error();

class AudioThread {
 public:
  // Starts `body` on a new unnamed thread. Error "thread_spawn_failed" when
  // the system refuses one.
  static core::Result<AudioThread> start(std::move_only_function<core::Status()> body);

  // Waits for the body to return; what it returned, or audio_worker_failed_error
  // when it threw.
  core::Status join();

 private:
  struct Outcome {
    std::mutex mutex;
    std::optional<core::Status> status;  // empty until the body returned
  };
  AudioThread(core::Thread thread, std::shared_ptr<Outcome> outcome)
      : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

  core::Thread thread_;
  std::shared_ptr<Outcome> outcome_;
};

}  // namespace j4::portable
