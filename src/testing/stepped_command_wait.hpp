#pragma once
// A portable worker's command wait that runs its turns in virtual time: a
// queued command is handed over at once, but a turn's wait times out only
// when the test allows it, moving the test's clock on by the wait's limit
// (2 s). Until then the worker holds in its wait, so a test knows which turn
// it is in.
//
//   SteppedCommandWait stepped(clock);
//   config.wait = stepped.wait();
//   ... start the worker ...
//   ASSERT_TRUE(stepped.wait_until_waiting(1));  // the start steps are done
//   stepped.allow_timeouts(3);                   // three polls, 6 s later
//   ASSERT_TRUE(stepped.wait_until_waiting(4));

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "core/util/clock.hpp"
#include "portable/command_wait.hpp"

namespace j4::testing {

class SteppedCommandWait {
 public:
  // `clock` (may be null) moves on by the limit at each allowed time-out.
  explicit SteppedCommandWait(std::shared_ptr<core::ManualClock> clock = nullptr);

  // The wait to give the worker. It holds this object's state by shared
  // pointer, so a worker left running after the test is safe.
  portable::CommandWait wait() const;

  // Lets `count` more waits time out.
  void allow_timeouts(int count);
  // How often the worker has entered its wait.
  std::size_t entries() const;
  // Waits until the worker has entered its wait `count` times and is held
  // there with no time-out left to take; false when that does not happen
  // within `limit` (a bound on a hang, not a measure).
  bool wait_until_waiting(std::size_t count,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace j4::testing
