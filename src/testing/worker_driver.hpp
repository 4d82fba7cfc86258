#pragma once
// Drives a portable worker (the desktop's or the console's) turn by turn in
// virtual time from a test: its wait is a SteppedCommandWait, so the worker
// polls only when the test lets a turn time out, and each step returns once
// the worker is waiting again, with that turn's events in the channel.
//
//   WorkerDriver driver(clock);
//   config.wait = driver.wait();
//   ASSERT_TRUE(driver.start([&] { return start_host_worker(config); }));
//   ASSERT_TRUE(driver.turns(1));
//   EXPECT_EQ(driver.events(), std::vector<std::string>{"State idle"});
//
// The worker's media link threads can be replaced by a LinkRecorder, which
// keeps what each was given and runs until its session's stop flag is set.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/util/clock.hpp"
#include "core/util/error.hpp"
#include "portable/media_link.hpp"
#include "portable/worker_handle.hpp"
#include "testing/stepped_command_wait.hpp"

namespace j4::testing {

// An event as one line: "Ended", "State <state name>", "Code",
// "Message <text>", "LinkStatus <text>".
std::string describe_event(const portable::WorkerEvent& event);

class WorkerDriver {
 public:
  // `clock` moves on by 2 s at each turn that times out.
  explicit WorkerDriver(std::shared_ptr<core::ManualClock> clock);
  // Shuts a worker that still runs down.
  ~WorkerDriver();
  WorkerDriver(const WorkerDriver&) = delete;
  WorkerDriver& operator=(const WorkerDriver&) = delete;

  portable::CommandWait wait() const { return stepped_.wait(); }

  // Starts a worker with `starter` and waits until it holds in its first
  // wait. False when it did not start, or never got there.
  bool start(const std::function<core::Result<portable::WorkerHandle>()>& starter);
  // Lets `count` turns time out; false when they did not end in time.
  bool turns(int count);
  // Lets `count` turns time out without waiting for them (a turn that ends
  // the worker never waits again).
  void allow_timeouts(int count) { stepped_.allow_timeouts(count); }
  // Sends `command` and waits until its turn is done.
  bool send(portable::WorkerCommand command);
  // Sends `command` without waiting for anything.
  void post(portable::WorkerCommand command) { handle_->send(std::move(command)); }

  // The events waiting now, as they came or as lines.
  std::vector<portable::WorkerEvent> take_events();
  std::vector<std::string> events();
  // Every event until Ended (or until none came for a minute), as lines.
  std::vector<std::string> events_until_ended();

  portable::WorkerHandle& handle() { return *handle_; }
  // Shuts the worker down (at most 6 s) and lets go of it.
  void stop() { portable::stop_portable_worker(handle_); }

 private:
  SteppedCommandWait stepped_;
  std::optional<portable::WorkerHandle> handle_;
};

// Media link threads that only keep what they were given and run until
// their session's stop flag is set.
class LinkRecorder {
 public:
  std::function<void(portable::MediaLinkConfig)> body() const;
  std::size_t count() const;
  portable::MediaLinkConfig at(std::size_t index) const;
  // Waits until `count` links have started; false when they did not.
  bool wait_for(std::size_t count) const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<portable::MediaLinkConfig> links;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace j4::testing
