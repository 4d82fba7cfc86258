#pragma once
// The UI's handle on the ingest threads, which run the ingest pipeline off the
// UI thread, each with a store connection of its own. The intake thread takes
// the UI's jobs in order and stores each captured notification at once
// ("PENDING", or "SKIPPED" when the pairing asks for no call), so the lists
// show it while ORVO is slow; the forwarding thread then works through the
// rows waiting in that order (a call may take up to 10 s). While another
// connection holds the store's lock, both keep what they would write and try
// again (ingest_intake.hpp, forward_stored). The frame loop submits jobs and
// drains the events without waiting.
//
//   auto ingest = IngestRuntime::start({.database = path, .stored = config});
//   ingest->submit(ingest_job::Batch{{notification}});
//   while (auto event = ingest->events().try_recv()) { ... }
//   ingest->shutdown();  // at window close

#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "capture/ingest_messages.hpp"
#include "capture/ingest_pipeline.hpp"
#include "core/http/http_client.hpp"
#include "core/store/busy_retry.hpp"
#include "core/store/ingest_config.hpp"
#include "core/util/byte_budget.hpp"
#include "core/util/channel.hpp"
#include "core/util/clock.hpp"
#include "core/util/error.hpp"
#include "core/util/stop_signal.hpp"
#include "core/util/thread.hpp"

namespace j4::capture {

// At close, how long the forwarding may go on before the call in flight is
// cancelled; then how much longer the threads may take to store what is still
// queued and to record every notification still waiting. Together they are
// the one bound of the whole close: the writes that another connection's lock
// holds up (which the threads otherwise try again for as long as it is held)
// end by it, and so does the close's checkpoint (close_time_left).
inline constexpr std::chrono::milliseconds kIngestDrainWait{2000};
inline constexpr std::chrono::milliseconds kIngestCancelWait{1000};

// Above this many bytes of texts in a batch, the intake hands the freed
// memory back to the system once the batch is stored.
inline constexpr std::size_t kLargeBatchBytes = 4 * 1024 * 1024;

struct IngestRuntimeOptions {
  std::filesystem::path database;
  // The pairing row read at start: its device id names the token slot.
  core::store::IngestConfig stored;
  SecretSlotMaker make_slot;  // the process-wide credential store when empty
  core::http::ClientOptions client = ingest_client_options();
  const core::Clock* clock = &core::SystemClock::instance();
  // What shutdown() waits at close for the forwarding, then for the rest.
  std::chrono::milliseconds drain_wait = kIngestDrainWait;
  std::chrono::milliseconds cancel_wait = kIngestCancelWait;
  // When set, the budget the capture takes for each record (CapturePacing):
  // the intake gives a batch's bytes back once it is stored, and shutdown()
  // closes it, so that the capture never waits for an intake that is gone.
  std::shared_ptr<core::ByteBudget> capture_budget;
};

// The intake thread's ends of the UI's channels.
struct IngestWorkerChannels {
  core::Receiver<IngestJob> jobs;
  core::Sender<IngestEvent> events;
};

class IngestRuntime {
 public:
  // Starts the two (unnamed) ingest threads and waits until each has opened
  // its store. Before anything is taken, every notification that a previous
  // run left waiting (it was killed) is recorded as a failed delivery,
  // "interrupted" (a failure there is only logged). Errors: the store's (as
  // open_local_store gives them), and "thread_spawn_failed".
  static core::Result<IngestRuntime> start(IngestRuntimeOptions options);

  // A runtime over channels whose other ends a test holds; `threads` may be
  // threads of the test's (or none).
  struct Ends {
    core::Sender<IngestJob> jobs;
    core::Receiver<IngestEvent> events;
  };
  static std::pair<Ends, IngestWorkerChannels> make_channels();
  // `finished` closes once the threads are done; `store_deadline` is the
  // threads' (shutdown() sets it); `waits` gives shutdown()'s drain and
  // cancel waits, in that order.
  IngestRuntime(Ends ends, std::vector<core::Thread> threads = {},
                std::shared_ptr<core::StopSignal> cancel = nullptr,
                std::shared_ptr<core::store::RetryDeadline> store_deadline = nullptr,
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
  // job dropped") when the threads have ended.
  bool submit(IngestJob job);

  core::Receiver<IngestEvent>& events() { return events_; }

  // Closes the queue: the intake stores every notification still queued and
  // ends. The forwarding goes on for at most `drain_wait`; then the call in
  // flight is cancelled (it is recorded as a failed delivery, "cancelled"),
  // the test notifications and pairing changes still queued are dropped, and
  // once the intake is done every notification still waiting is recorded
  // without a call, in one transaction: "SKIPPED" with its reason when the
  // pairing now asks for no call, otherwise as a failed delivery,
  // "cancelled". The whole close is bounded by `drain_wait` + `cancel_wait`:
  // a write that a busy store holds up is given up then (a batch not stored
  // is logged with its count), and threads still busy after it are left to
  // the exit with a warning (what they did not record is failed as
  // "interrupted" at the next start). Later calls do nothing. The waits are
  // those of the options it started with (kIngestDrainWait and
  // kIngestCancelWait for a runtime over a test's channels).
  void shutdown();

  // What is left of the close's bound (zero before shutdown() and once it
  // has passed): the wait that the close's last write, the checkpoint, has.
  core::Millis close_time_left() const;

 private:
  core::Sender<IngestJob> jobs_;
  core::Receiver<IngestEvent> events_;
  std::vector<core::Thread> threads_;
  std::shared_ptr<core::StopSignal> cancel_;
  std::shared_ptr<core::store::RetryDeadline> store_deadline_;
  std::shared_ptr<core::ByteBudget> capture_budget_;
  // Closes when the forwarding thread's body has returned (its sender goes
  // with it), which it does only after the intake's.
  core::Receiver<char> finished_;
  std::chrono::milliseconds drain_wait_;
  std::chrono::milliseconds cancel_wait_;
  bool stopped_ = false;
};

}  // namespace j4::capture
