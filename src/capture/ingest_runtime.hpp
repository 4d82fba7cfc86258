#pragma once
// The UI's handle on the ingest thread, which runs the ingest pipeline off the
// UI thread (a forwarding call may take up to 10 s) with a store connection of
// its own. The frame loop submits jobs and drains the events without waiting.
//
//   auto ingest = IngestRuntime::start({.database = path, .stored = config});
//   ingest->submit(ingest_job::Batch{{notification}});
//   while (auto event = ingest->events().try_recv()) { ... }
//   ingest->shutdown();  // at window close

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

#include "capture/ingest_messages.hpp"
#include "capture/ingest_pipeline.hpp"
#include "core/http/http_client.hpp"
#include "core/store/ingest_config.hpp"
#include "core/util/channel.hpp"
#include "core/util/clock.hpp"
#include "core/util/error.hpp"
#include "core/util/thread.hpp"

namespace j4::capture {

// At close, how long the queue may take to finish, and then how long the call
// in flight, once cancelled, may take to be recorded.
inline constexpr std::chrono::milliseconds kIngestDrainWait{2000};
inline constexpr std::chrono::milliseconds kIngestCancelWait{1000};

struct IngestRuntimeOptions {
  std::filesystem::path database;
  // The pairing row read at start: its device id names the token slot.
  core::store::IngestConfig stored;
  SecretSlotMaker make_slot;  // the process-wide credential store when empty
  core::http::ClientOptions client = ingest_client_options();
  const core::Clock* clock = &core::SystemClock::instance();
  // What shutdown() waits at close for the queue, then for the cancelled call.
  std::chrono::milliseconds drain_wait = kIngestDrainWait;
  std::chrono::milliseconds cancel_wait = kIngestCancelWait;
};

// The ingest thread's ends of the channels.
struct IngestWorkerChannels {
  core::Receiver<IngestJob> jobs;
  core::Sender<IngestEvent> events;
};

class IngestRuntime {
 public:
  // Starts the (unnamed) ingest thread and waits until it has opened its
  // store. Errors: the store's (as open_local_store gives them), and
  // "thread_spawn_failed".
  static core::Result<IngestRuntime> start(IngestRuntimeOptions options);

  // A runtime over channels whose other ends a test holds; `worker` may be a
  // thread of the test's (or none).
  struct Ends {
    core::Sender<IngestJob> jobs;
    core::Receiver<IngestEvent> events;
  };
  static std::pair<Ends, IngestWorkerChannels> make_channels();
  // `waits` gives shutdown()'s drain and cancel waits, in that order.
  IngestRuntime(Ends ends, core::Thread worker = {},
                std::shared_ptr<std::atomic<bool>> cancel = nullptr,
                core::Receiver<char> finished = {},
                std::pair<std::chrono::milliseconds, std::chrono::milliseconds> waits = {
                    kIngestDrainWait, kIngestCancelWait});

  IngestRuntime(IngestRuntime&&) noexcept = default;
  IngestRuntime& operator=(IngestRuntime&&) = delete;
  IngestRuntime(const IngestRuntime&) = delete;
  IngestRuntime& operator=(const IngestRuntime&) = delete;
  // Shuts down as shutdown() does, if that has not happened.
  ~IngestRuntime();

  // Queues `job`; false (and an error-level log line "ingest worker is gone;
  // job dropped") when the thread has ended.
  bool submit(IngestJob job);

  core::Receiver<IngestEvent>& events() { return events_; }

  // Closes the queue and lets the thread finish it, waiting at most
  // `drain_wait`; then cancels the call in flight (it is recorded as a failed
  // delivery) and waits at most `cancel_wait` more while the thread stores
  // the notifications still queued, each recorded as a failed delivery
  // without a call, and drops the queued test notifications and pairing
  // changes. A thread still busy after that is left to the exit with a
  // warning (a notification it was storing may stay "PENDING"). Later calls
  // do nothing.
  // The waits are those of the options it started with (kIngestDrainWait and
  // kIngestCancelWait for a runtime over a test's channels).
  void shutdown();

 private:
  core::Sender<IngestJob> jobs_;
  core::Receiver<IngestEvent> events_;
  core::Thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  // Closes when the thread's body has returned (its sender goes with it).
  core::Receiver<char> finished_;
  std::chrono::milliseconds drain_wait_;
  std::chrono::milliseconds cancel_wait_;
  bool stopped_ = false;
};

}  // namespace j4::capture
