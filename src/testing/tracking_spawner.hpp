#pragma once
// A thread spawner for tests: starts real threads, can refuse a chosen spawn,
// and tells when every thread it started has finished its body, so that a
// test can outlast threads that their owner let go (and that may still log).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/relay_daemon.hpp"

namespace j4::testing {

class TrackingSpawner {
 public:
  TrackingSpawner();

  // Spawn number `index` (counting from 0) fails with "thread_spawn_failed".
  void refuse_spawn(std::size_t index);

  relay::ThreadSpawner spawner() const;

  // The names asked for, in order, refused spawns included.
  std::vector<std::string> names() const;
  std::size_t started() const;
  // Waits until every started thread's body has returned; false on time-out.
  bool wait_all_finished(std::chrono::milliseconds timeout) const;
  // Waits until at least `count` thread bodies have returned; false on time-out.
  bool wait_finished(std::size_t count, std::chrono::milliseconds timeout) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace j4::testing
