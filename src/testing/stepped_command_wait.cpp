/*
 * Runs a worker's command wait so that time-outs happen only when the test grants them. The wait
 * and the test's methods share one State behind a mutex and condition variable: each pass of the
 * wait polls the channel, then hands over a command or the closure, spends a granted time-out, or
 * marks itself holding and sleeps briefly.
 */
#include "testing/stepped_command_wait.hpp"

namespace j4::testing {

struct SteppedCommandWait::State {
  std::shared_ptr<core::ManualClock> clock;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::size_t entries = 0;
  int timeouts = 0;
  bool holding = false;  // inside the wait with nothing to hand over
};

SteppedCommandWait::SteppedCommandWait(std::shared_ptr<core::ManualClock> clock)
    : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
}

portable::CommandWait SteppedCommandWait::wait() const {
  return [state = state_](core::Receiver<portable::WorkerCommand>& commands,
                          std::chrono::milliseconds limit) {
    std::unique_lock lock(state->mutex);
    ++state->entries;
    state->changed.notify_all();
    for (;;) {
      // Commands arrive on the worker's own channel, which this cannot wait
      // on together with the test's permission; looking every 2 ms is
      // cheap enough for a test.
      lock.unlock();
      std::optional<portable::WorkerCommand> command = commands.try_recv();
      const bool closed = !command && commands.is_closed();
      lock.lock();
      // A command or a closed channel wins over a granted time-out and leaves the time-out
      // unspent.
      if (command || closed) {
        state->holding = false;
        portable::WaitOutcome outcome;
        outcome.command = std::move(command);
        outcome.closed = closed;
        return outcome;
      }
      if (state->timeouts > 0) {
        --state->timeouts;
        state->holding = false;
        // Advances by the caller's limit: with a 2000 ms limit, allow_timeouts(3) makes three
        // waits return empty and moves the clock 6000 ms.
        if (state->clock) state->clock->advance_ms(limit.count());
        return portable::WaitOutcome{};
      }
      state->holding = true;
      state->changed.notify_all();
      state->changed.wait_for(lock, std::chrono::milliseconds(2));
    }
  };
}

void SteppedCommandWait::allow_timeouts(int count) {
  std::lock_guard lock(state_->mutex);
  state_->timeouts += count;
  state_->changed.notify_all();
}

std::size_t SteppedCommandWait::entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries;
}

bool SteppedCommandWait::wait_until_waiting(std::size_t count,
                                            std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] {
    // timeouts == 0 makes sure a just-granted time-out was taken, so a holding flag left from the
    // previous turn cannot satisfy the wait early.
    return state_->entries >= count && state_->holding && state_->timeouts == 0;
  });
}

}  // namespace j4::testing
