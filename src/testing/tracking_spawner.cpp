/*
 * Records each thread a ThreadSpawner is asked to create. The returned closure and every thread it
 * starts share State through a shared_ptr, so the state stays alive even after the TrackingSpawner
 * is gone. Each attempt gets an index in request order, and its name is recorded even when the
 * attempt is refused. started and done are compared under the mutex, and the condition variable
 * wakes the waiters.
 */
#include "testing/tracking_spawner.hpp"

#include <set>

namespace j4::testing {

struct TrackingSpawner::State {
  mutable std::mutex mutex;
  mutable std::condition_variable finished;
  std::set<std::size_t> refused;
  std::vector<std::string> names;
  std::size_t started = 0;
  std::size_t done = 0;
};

TrackingSpawner::TrackingSpawner() : state_(std::make_shared<State>()) {}

void TrackingSpawner::refuse_spawn(std::size_t index) {
  std::lock_guard lock(state_->mutex);
  state_->refused.insert(index);
}

relay::ThreadSpawner TrackingSpawner::spawner() const {
  return [state = state_](std::string_view name,
                          std::move_only_function<void()> body) -> core::Result<core::Thread> {
    {
      std::lock_guard lock(state->mutex);
      // The index counts every attempt, refused ones included. For example, refuse_spawn(1) makes
      // the second call fail with "thread_spawn_failed", while its name is still appended.
      const std::size_t index = state->names.size();
      state->names.emplace_back(name);
      if (state->refused.contains(index)) return core::fail_code("thread_spawn_failed");
      // The thread is counted before it starts, so done can never get ahead of started.
      ++state->started;
    }
    auto thread = core::start_thread(name, [state, body = std::move(body)]() mutable {
      body();
      body = nullptr;  // what the body holds goes before the thread counts as done
      {
        std::lock_guard lock(state->mutex);
        ++state->done;
      }
      // The notification happens after the lock is released, so woken waiters do not immediately
      // block on it.
      state->finished.notify_all();
    });
    if (!thread) {
      // A thread that failed to start is uncounted again, so wait_all_finished does not wait for a
      // thread that never ran.
      std::lock_guard lock(state->mutex);
      --state->started;
    }
    return thread;
  };
}

std::vector<std::string> TrackingSpawner::names() const {
  std::lock_guard lock(state_->mutex);
  return state_->names;
}

std::size_t TrackingSpawner::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

bool TrackingSpawner::wait_all_finished(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // With nothing started, this returns true at once; it returns false when the time-out passes
  // first.
  return state_->finished.wait_for(lock, timeout, [&] { return state_->done == state_->started; });
}

bool TrackingSpawner::wait_finished(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // Returns true once at least count threads have finished, whether or not others are still
  // running.
  return state_->finished.wait_for(lock, timeout, [&] { return state_->done >= count; });
}

}  // namespace j4::testing
