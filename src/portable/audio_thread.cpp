/*
 * Runs an audio body on a thread of its own and hands back its Status through a shared,
 * mutex-guarded Outcome. join waits for the thread, then reads the Outcome, and reports an
 * exception that escaped the body as audio_worker_failed.
 */
#include "portable/audio_thread.hpp"

namespace j4::portable {

core::Error audio_worker_failed_error() { return core::Error::code("audio_worker_failed"); }

core::Result<AudioThread> AudioThread::start(std::move_only_function<core::Status()> body) {
  auto outcome = std::make_shared<Outcome>();
  auto thread = core::start_thread("", [outcome, body = std::move(body)]() mutable {
    // Stays empty when body throws, and join reads an empty status as audio_worker_failed.
    std::optional<core::Status> status;
    try {
      status = body();
    } catch (...) {
      // Reported as audio_worker_failed; the exception itself tells the user nothing.
    }
    std::lock_guard lock(outcome->mutex);
    outcome->status = std::move(status);
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  return AudioThread(std::move(*thread), std::move(outcome));
}

core::Status AudioThread::join() {
  thread_.join();
  std::lock_guard lock(outcome_->mutex);
  if (!outcome_->status) return std::unexpected(audio_worker_failed_error());
  return *outcome_->status;
}

}  // namespace j4::portable
