/*
 * Drives a portable worker through a SteppedCommandWait. Each step reads how many waits the worker
 * has entered so far, then starts the worker, allows timeouts or sends a command, and blocks until
 * the count reaches the expected number or 60 s pass. Events are drained from the handle's channel
 * and turned into lines by describe_event. LinkRecorder hands out a body whose copies share a
 * mutex-guarded list with the recorder, so threads running it and the test see the same configs.
 */
#include "testing/worker_driver.hpp"

#include <type_traits>
#include <variant>

#include "core/util/always_false.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/portable_state.hpp"

namespace j4::testing {
namespace {

namespace event = portable::event;
using portable::testing::eventually;

// Bounds every wait here; events_until_ended also gives up after this long without an event.
constexpr auto kLimit = std::chrono::seconds(60);

}  // namespace

std::string describe_event(const portable::WorkerEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::Ended>) {
          return "Ended";
        } else if constexpr (std::is_same_v<E, event::State>) {
          return "State " + portable::state_name(e.state);
        } else if constexpr (std::is_same_v<E, event::Code>) {
          return "Code";
        } else if constexpr (std::is_same_v<E, event::Message>) {
          return "Message " + e.text;
        } else if constexpr (std::is_same_v<E, event::LinkStatus>) {
          return "LinkStatus " + e.text;
        } else {
          // A WorkerEvent alternative added without a branch here becomes a compile error rather
          // than a silent fallthrough.
          static_assert(core::kAlwaysFalse<E>, "unhandled alternative");
        }
      },
      event);
}

WorkerDriver::WorkerDriver(std::shared_ptr<core::ManualClock> clock) : stepped_(std::move(clock)) {}

WorkerDriver::~WorkerDriver() { stop(); }

bool WorkerDriver::start(const std::function<core::Result<portable::WorkerHandle>()>& starter) {
  // Counted before the thread exists: it may reach its wait at once.
  const std::size_t first = stepped_.entries() + 1;
  // When the starter fails, handle_ is left as it was and no wait happens.
  auto started = starter();
  if (!started) return false;
  handle_.emplace(std::move(*started));
  // Example: entries() was 0, so first is 1, and this returns once the worker has entered its
  // first wait.
  return stepped_.wait_until_waiting(first, kLimit);
}

bool WorkerDriver::turns(int count) {
  // Example: 3 waits entered and count 2 give a target of 5, one new wait per allowed turn.
  const std::size_t next = stepped_.entries() + static_cast<std::size_t>(count);
  // Allowed only after the target is read, so a fast worker cannot enter a wait before the
  // snapshot and be counted twice.
  stepped_.allow_timeouts(count);
  return stepped_.wait_until_waiting(next, kLimit);
}

bool WorkerDriver::send(portable::WorkerCommand command) {
  const std::size_t next = stepped_.entries() + 1;
  // handle_ must hold a worker here, which requires a start that succeeded.
  handle_->send(std::move(command));
  return stepped_.wait_until_waiting(next, kLimit);
}

std::vector<portable::WorkerEvent> WorkerDriver::take_events() {
  std::vector<portable::WorkerEvent> taken;
  // Without a started worker there is nothing to drain.
  if (!handle_) return taken;
  while (auto e = handle_->events.try_recv()) taken.push_back(std::move(*e));
  return taken;
}

std::vector<std::string> WorkerDriver::events() {
  std::vector<std::string> lines;
  for (const auto& e : take_events()) lines.push_back(describe_event(e));
  return lines;
}

std::vector<std::string> WorkerDriver::events_until_ended() {
  std::vector<std::string> lines;
  // recv_for yields nothing after kLimit of silence, which ends the loop; handle_ must hold a
  // worker.
  while (auto e = handle_->events.recv_for(kLimit)) {
    lines.push_back(describe_event(*e));
    // The Ended line is kept as the last line.
    if (std::holds_alternative<event::Ended>(*e)) break;
  }
  return lines;
}

std::function<void(portable::MediaLinkConfig)> LinkRecorder::body() const {
  // The shared list is captured by value, so link threads keep it alive even after the recorder is
  // gone.
  return [shared = shared_](portable::MediaLinkConfig config) {
    {
      std::lock_guard lock(shared->mutex);
      // Recorded before blocking, so count() and wait_for see the link as soon as its thread
      // starts.
      shared->links.push_back(config);
    }
    // Holds the thread until the session's stop flag is set, for at most five minutes.
    eventually([&] { return config.stop->is_set(); }, std::chrono::minutes(5));
  };
}

std::size_t LinkRecorder::count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->links.size();
}

portable::MediaLinkConfig LinkRecorder::at(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  // at() throws std::out_of_range for an index at or past count().
  return shared_->links.at(index);
}

bool LinkRecorder::wait_for(std::size_t count) const {
  // Polls count() until it reaches `count` or kLimit passes.
  return eventually([&] { return this->count() >= count; }, kLimit);
}

}  // namespace j4::testing
