#pragma once
// What the two threads of a relay daemon share: the addresses and credential
// they work with, the clients and platform services, the stop signal and the
// status record with its first-heartbeat signal, thread count and observer.
//
// The status mutex is held only for short field updates and for taking a
// snapshot: no HTTP call, log write or event emission happens under it.
// Events are emitted after it is released, so an observer may take another
// snapshot.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/util/clock.hpp"
#include "core/util/stop_signal.hpp"
#include "relay/daemon_event.hpp"
#include "relay/host_probe.hpp"
#include "relay/http_transport.hpp"
#include "relay/relay_config.hpp"
#include "relay/relay_status.hpp"
#include "relay/service_client.hpp"

namespace j4::relay {

// Receives every event of one daemon with a snapshot of its status. Runs on
// the thread that emitted the event and must not block.
class DaemonObserver {
 public:
  virtual ~DaemonObserver() = default;
  virtual void on_event(const DaemonEvent& event, const RelayStatus& snapshot) = 0;
};

// Set after every heartbeat attempt; the jobs loop waits for it before its
// first claim.
class FirstHeartbeatSignal {
 public:
  // Sets the signal and wakes every waiter.
  void notify();
  bool is_set() const;
  // Waits until the signal is set (true) or `stop` is (false), looking at the
  // stop every `poll`. Holds this signal's mutex while it looks at the stop.
  bool wait_unless_stopped(const core::StopSignal& stop, std::chrono::milliseconds poll) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// The internal count behind RelayStatus::unauthorized_streak and the monotonic
// time at which it last counted.
struct UnauthorizedCount {
  std::uint32_t count = 0;
  std::optional<std::uint64_t> last_counted_ms;
};

struct SharedStatus {
  SharedStatus(RelayStatus initial, std::shared_ptr<DaemonObserver> observer)
      : record(std::move(initial)), observer(std::move(observer)) {}

  // Runs `change(record, unauthorized)` under the mutex; returns its result.
  template <typename F>
  auto update(F&& change) {
    std::lock_guard lock(mutex);
    return change(record, unauthorized);
  }

  std::mutex mutex;
  RelayStatus record;              // guarded by mutex
  UnauthorizedCount unauthorized;  // guarded by mutex
  FirstHeartbeatSignal first_heartbeat;
  std::atomic<int> live_threads{2};
  const std::shared_ptr<DaemonObserver> observer;  // may be null
};

// The addresses, credential and name a daemon starts with.
struct DaemonSettings {
  RelayConfig config;
  std::string pairing_token;                // trimmed
  std::optional<std::string> machine_name;  // trimmed; absent when blank
  std::chrono::milliseconds heartbeat_interval{kFirstHeartbeatIntervalMs};
};

// The replaceable services a daemon works through.
struct DaemonServices {
  std::shared_ptr<const HttpTransport> transport;
  std::shared_ptr<const core::Clock> clock;
  std::shared_ptr<const HostProbe> probe;
};

// Made once per daemon start and shared (by shared_ptr) by the daemon's
// threads and its owner; only `stop` and `status` change after that.
struct DaemonContext {
  // The status starts from the settings' addresses and source; the platform
  // text is computed now from the probe and the machine name.
  DaemonContext(const DaemonSettings& settings, const DaemonServices& services,
                std::shared_ptr<DaemonObserver> observer);
  DaemonContext(const DaemonContext&) = delete;
  DaemonContext& operator=(const DaemonContext&) = delete;

  const std::string relay_url;
  const std::string pairing_token;
  const std::string ollama_url;
  const std::optional<std::string> rejected_synced_url;
  const OllamaSource ollama_source;
  const std::optional<std::string> machine_name;
  const std::chrono::milliseconds heartbeat_interval;
  const std::string platform;
  const RelayClient relay;
  const std::shared_ptr<const HttpTransport> transport;
  const std::shared_ptr<const core::Clock> clock;
  const std::shared_ptr<const HostProbe> probe;
  core::StopSignal stop;
  SharedStatus status;
};

// Logs the event at its level (when the log takes that level), then hands it
// with a fresh status snapshot to the observer, if any. Callable from any
// thread, never while holding the status mutex.
void emit_daemon_event(DaemonContext& context, DaemonEvent event);

// A copy of the status taken under its mutex.
RelayStatus snapshot_relay_status(SharedStatus& status);

// Sets the first-heartbeat signal and wakes every waiter.
void notify_heartbeat_attempted(SharedStatus& status);

// One daemon thread leaves: decrements the live thread count; the thread that
// takes it to 0 marks the status not running, clears the current job and
// emits "bridge_stopped".
void leave_daemon(DaemonContext& context);

// The body of a daemon thread: runs `loop`, then leave_daemon.
void relay_thread_exit(DaemonContext& context, const std::function<void(DaemonContext&)>& loop);

// The context's monotonic time, never below 0: the loops count their spacings
// and elapsed times in unsigned milliseconds.
std::uint64_t monotonic_now_ms(const DaemonContext& context);

// A client for the Ollama address now in the status.
OllamaClient ollama_client_for_job(DaemonContext& context);

}  // namespace j4::relay
