#pragma once
// Helpers for the daemon's tests: an observer that records what it is told,
// and a harness that makes a daemon context over a scripted transport, a
// manual clock and fixed host facts, for a loop run alone on the test thread.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/util/clock.hpp"
#include "core/util/json.hpp"
#include "relay/daemon_context.hpp"
#include "testing/scripted_transport.hpp"

namespace j4::relay {

class RecordingObserver final : public DaemonObserver {
 public:
  void on_event(const DaemonEvent& event, const RelayStatus& snapshot) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      snapshots_.push_back(snapshot);
      threads_.push_back(std::this_thread::get_id());
    }
    changed_.notify_all();
  }

  std::vector<DaemonEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RelayStatus> snapshots() const {
    std::lock_guard lock(mutex_);
    return snapshots_;
  }
  // The thread each event was emitted on.
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& event : events()) out.emplace_back(daemon_event_name(event));
    return out;
  }
  // The events of one kind, in order.
  template <typename E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& event : events()) {
      if (const auto* e = std::get_if<E>(&event)) out.push_back(*e);
    }
    return out;
  }
  // Waits until `count` events named `name` arrived; false on time-out.
  bool wait_for(std::string_view name, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const auto& event : events_) seen += daemon_event_name(event) == name ? 1 : 0;
      return seen >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<DaemonEvent> events_;
  std::vector<RelayStatus> snapshots_;
  std::vector<std::thread::id> threads_;
};

inline constexpr const char* kTestRelayUrl = "https://relay.test";
inline constexpr const char* kTestOllamaUrl = "http://127.0.0.1:11500";

// The wall time a harness clock starts at.
inline constexpr std::int64_t kTestWallMs = 1'700'000'000'000;

struct DaemonHarness {
  std::shared_ptr<testing::ScriptedTransport> transport =
      std::make_shared<testing::ScriptedTransport>();
  std::shared_ptr<core::ManualClock> clock = std::make_shared<core::ManualClock>(kTestWallMs);
  HostFacts facts{};
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  std::shared_ptr<const HostProbe> probe;  // FixedHostProbe of `facts` unless set

  // Settings with the test relay, the Ollama address pinned unless `config` says otherwise.
  static DaemonSettings settings(RelayConfigInput input = pinned_input()) {
    DaemonSettings out;
    out.config = resolve_relay_config(input, kTestRelayUrl);
    out.pairing_token = "tok";
    return out;
  }
  static RelayConfigInput pinned_input() {
    RelayConfigInput input;
    input.pinned_candidates[0] = kTestOllamaUrl;
    return input;
  }

  std::shared_ptr<DaemonContext> make_context(const DaemonSettings& s = settings()) {
    auto used = probe ? probe : std::make_shared<FixedHostProbe>(facts);
    return std::make_shared<DaemonContext>(s, DaemonServices{transport, clock, used}, observer);
  }

  // The recorded calls whose address ends in `path`.
  std::vector<testing::RecordedCall> calls_to(std::string_view path) const {
    std::vector<testing::RecordedCall> out;
    for (auto& call : transport->calls()) {
      if (call.request.url.ends_with(path)) out.push_back(call);
    }
    return out;
  }
  // The JSON bodies sent to `path`.
  std::vector<core::json::Json> bodies_to(std::string_view path) const {
    std::vector<core::json::Json> out;
    for (const auto& call : calls_to(path)) {
      out.push_back(core::json::parse_strict(call.request.body).value_or(core::json::Json()));
    }
    return out;
  }
};

}  // namespace j4::relay
