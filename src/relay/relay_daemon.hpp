#pragma once
// Starting a relay daemon: its context, its first events and its two threads,
// "j4-relay-heartbeat" then "j4-relay-jobs". Stopping one is request_stop on
// its context and nothing more: each loop ends at its next stop point (the
// claim in flight is cut short; a thread inside another HTTP call finishes
// that call first), and the last thread out emits "bridge_stopped".

#include <functional>
#include <memory>
#include <string_view>

#include "core/util/error.hpp"
#include "core/util/thread.hpp"
#include "relay/daemon_context.hpp"

namespace j4::relay {

inline constexpr std::string_view kHeartbeatThreadName = "j4-relay-heartbeat";
inline constexpr std::string_view kJobsThreadName = "j4-relay-jobs";

// Starts a named thread; core::start_thread unless a test puts another in.
using ThreadSpawner = std::function<core::Result<core::Thread>(std::string_view name,
                                                               std::move_only_function<void()>)>;

// core::start_thread.
ThreadSpawner system_thread_spawner();

// A running daemon as its owner holds it.
struct DaemonHandle {
  std::shared_ptr<DaemonContext> context;
  core::Thread heartbeat;
  core::Thread jobs;
};

// Builds the context with the observer installed, emits "bridge_started" and,
// when the settings carry a refused synced address, records it as the last
// error and emits "ollama_url_not_loopback"; then starts both threads. When
// the heartbeat thread cannot be started, nothing runs; when the jobs thread
// cannot, the heartbeat thread is stopped (it emits "bridge_stopped"). Either
// way the spawner's error is returned and the daemon is gone as a whole.
core::Result<DaemonHandle> start_relay_daemon(const DaemonSettings& settings,
                                              const DaemonServices& services,
                                              std::shared_ptr<DaemonObserver> observer,
                                              const ThreadSpawner& spawn);

}  // namespace j4::relay
