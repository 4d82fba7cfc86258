#include "capture/ingest_runtime.hpp"

#include <mutex>
#include <numeric>
#include <optional>
#include <variant>

#include "capture/ingest_forwarding.hpp"
#include "capture/ingest_intake.hpp"
#include "capture/ingest_rows.hpp"
#include "core/log/log.hpp"
#include "core/store/local_store.hpp"

namespace j4::capture {
namespace {

constexpr const char* kLogTarget = "j4_workspace_suite::app";

// What the two threads share besides their channels.
struct IngestShared {
  IngestRuntimeOptions options;
  core::StopSignal cancel;
  // Set at close: the end of the retries of a busy store.
  core::store::RetryDeadline store_deadline;
  std::shared_ptr<std::mutex> pairing_lock = std::make_shared<std::mutex>();
};

std::size_t text_bytes(const IngestJob& job) {
  const auto* batch = std::get_if<ingest_job::Batch>(&job);
  if (batch == nullptr) return 0;
  return std::accumulate(
      batch->notifications.begin(), batch->notifications.end(), std::size_t{0},
      [](std::size_t sum, const CapturedNotification& n) { return sum + captured_bytes(n); });
}

void fail_interrupted(core::store::LocalStore& store, const core::Clock& clock) {
  auto failed = fail_pending_notifications(store, kInterruptedDetail, clock.wall_ms());
  if (!failed) {
    log::error(kLogTarget, "the notifications a previous run left waiting stay so: {}",
               failed.error().display());
  } else if (*failed > 0) {
    log::warn(kLogTarget, "{} notifications a previous run left waiting were recorded as failed",
              *failed);
  }
}

// The thread's own store, or nothing once the error has been sent on `opened`.
std::optional<core::store::LocalStore> open_store(const std::filesystem::path& database,
                                                  core::Sender<core::Status>& opened) {
  auto store = core::store::open_local_store(database);
  if (store) return std::move(*store);
  opened.send(std::unexpected(std::move(store.error())));
  return std::nullopt;
}

// At close, without a call: the rows still waiting are recorded as their
// forwarding would record them when the pairing now asks for no call
// ("SKIPPED" with the reason), and otherwise as failed deliveries,
// "cancelled"; in one transaction, tried again while the store is busy until
// the close's bound.
void record_waiting_at_close(IngestPipeline& pipeline, core::Sender<IngestEvent>& events) {
  auto skip = current_skip_reason(pipeline);
  const bool skipped = skip && *skip;
  const auto status =
      skipped ? core::store::ForwardStatus::Skipped : core::store::ForwardStatus::Failed;
  const std::string_view detail = skipped ? skip_reason_code(**skip) : kCancelledDetail;
  auto recorded =
      core::store::retry_while_busy(pipeline.store->connection(), store_deadline(pipeline), [&] {
        return record_pending_notifications(*pipeline.store, status, detail,
                                            pipeline.clock->wall_ms());
      });
  if (!recorded) {
    log::error(kLogTarget, "the notifications still waiting at close stay so: {}",
               recorded.error().display());
  } else if (*recorded > 0) {
    events.send(ingest_event::Forwarded{});
  }
}

void run_intake(const std::shared_ptr<IngestShared>& shared, IngestWorkerChannels channels,
                core::Sender<PendingDelivery> deliveries, core::Sender<core::Status> opened) {
  const auto& options = shared->options;
  auto store = open_store(options.database, opened);
  if (!store) return;
  fail_interrupted(*store, *options.clock);
  opened.send({});
  // Its client is never used: the intake sends nothing.
  IngestPipeline pipeline{core::http::Client(),
                          options.make_slot(options.stored.device_id),
                          options.stored.device_id,
                          &*store,
                          options.clock,
                          &shared->cancel,
                          {},
                          shared->pairing_lock,
                          &shared->store_deadline};
  IngestIntake intake(std::move(pipeline), options.make_slot);
  while (auto job = channels.jobs.recv()) {
    // Once cancelled at close, queued notifications are still stored (the
    // forwarding fails them); test notifications and pairing changes are
    // dropped.
    if (shared->cancel.is_set() && !std::holds_alternative<ingest_job::Batch>(*job)) continue;
    const std::size_t bytes = text_bytes(*job);
    auto handled = intake.handle(std::move(*job));
    job.reset();
    // Stored: the capture may take more.
    if (options.capture_budget) options.capture_budget->give_back(bytes);
    for (const auto& delivery : handled.deliveries) deliveries.send(delivery);
    if (handled.event) channels.events.send(std::move(*handled.event));
    if (bytes > kLargeBatchBytes) core::return_free_memory();
  }
}

void run_forwarding(const std::shared_ptr<IngestShared>& shared,
                    core::Receiver<PendingDelivery> queue, core::Sender<IngestEvent> events,
                    core::Sender<core::Status> opened) {
  const auto& options = shared->options;
  auto store = open_store(options.database, opened);
  if (!store) return;
  opened.send({});
  IngestPipeline pipeline{core::http::Client(options.client),
                          nullptr,
                          {},
                          &*store,
                          options.clock,
                          &shared->cancel,
                          options.make_slot,
                          shared->pairing_lock,
                          &shared->store_deadline};
  // The queue closes once the intake has ended: nothing more is stored then.
  while (auto delivery = queue.recv()) {
    if (shared->cancel.is_set()) continue;  // recorded below, with the rest
    events.send(forward_delivery(pipeline, *delivery));
  }
  if (!shared->cancel.is_set()) return;
  record_waiting_at_close(pipeline, events);
}

// Starts `body` and waits for what it says of its store: the thread, or the
// store's error (the thread has ended then).
core::Result<core::Thread> start_with_store(
    std::move_only_function<void(core::Sender<core::Status>)> body) {
  auto [opened_tx, opened_rx] = core::make_channel<core::Status>();
  auto thread = core::start_thread(
      "", [body = std::move(body), tx = std::move(opened_tx)]() mutable { body(std::move(tx)); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  // The store opens within its busy time-out; the thread always answers.
  auto opened = opened_rx.recv();
  if (!opened) return core::fail("an ingest thread ended before opening its store");
  if (!*opened) {
    thread->join();
    return std::unexpected(std::move(opened->error()));
  }
  return std::move(*thread);
}

}  // namespace

core::Result<IngestRuntime> IngestRuntime::start(IngestRuntimeOptions options) {
  const std::pair waits{options.drain_wait, options.cancel_wait};
  if (!options.make_slot) options.make_slot = core::secret::make_secret_slot;
  auto shared = std::make_shared<IngestShared>();
  shared->options = std::move(options);
  auto [ends, intake_channels] = make_channels();
  auto [delivery_tx, delivery_rx] = core::make_channel<PendingDelivery>();
  auto [finished_tx, finished_rx] = core::make_channel<char>();

  core::Sender<IngestEvent> forwarding_events = intake_channels.events;

  std::vector<core::Thread> threads;
  auto intake = start_with_store([shared, channels = std::move(intake_channels),
                                  deliveries = std::move(delivery_tx)](auto opened) mutable {
    run_intake(shared, std::move(channels), std::move(deliveries), std::move(opened));
  });
  if (!intake) return std::unexpected(std::move(intake.error()));
  threads.push_back(std::move(*intake));
  auto forwarding = start_with_store([shared, queue = std::move(delivery_rx),
                                      events = std::move(forwarding_events),
                                      finished = std::move(finished_tx)](auto opened) mutable {
    run_forwarding(shared, std::move(queue), std::move(events), std::move(opened));
  });
  if (!forwarding) {
    ends.jobs = core::Sender<IngestJob>();  // the intake ends with its queue
    threads.front().join();
    return std::unexpected(std::move(forwarding.error()));
  }
  threads.push_back(std::move(*forwarding));
  IngestRuntime runtime(
      std::move(ends), std::move(threads),
      std::shared_ptr<core::StopSignal>(shared, &shared->cancel),
      std::shared_ptr<core::store::RetryDeadline>(shared, &shared->store_deadline),
      std::move(finished_rx), waits);
  runtime.capture_budget_ = shared->options.capture_budget;
  return runtime;
}

std::pair<IngestRuntime::Ends, IngestWorkerChannels> IngestRuntime::make_channels() {
  auto [job_tx, job_rx] = core::make_channel<IngestJob>();
  auto [event_tx, event_rx] = core::make_channel<IngestEvent>();
  return {Ends{std::move(job_tx), std::move(event_rx)},
          IngestWorkerChannels{std::move(job_rx), std::move(event_tx)}};
}

IngestRuntime::IngestRuntime(Ends ends, std::vector<core::Thread> threads,
                             std::shared_ptr<core::StopSignal> cancel,
                             std::shared_ptr<core::store::RetryDeadline> store_deadline,
                             core::Receiver<char> finished,
                             std::pair<std::chrono::milliseconds, std::chrono::milliseconds> waits)
    : jobs_(std::move(ends.jobs)),
      events_(std::move(ends.events)),
      threads_(std::move(threads)),
      cancel_(cancel ? std::move(cancel) : std::make_shared<core::StopSignal>()),
      store_deadline_(store_deadline ? std::move(store_deadline)
                                     : std::make_shared<core::store::RetryDeadline>()),
      finished_(std::move(finished)),
      drain_wait_(waits.first),
      cancel_wait_(waits.second) {}

IngestRuntime::~IngestRuntime() {
  if (cancel_) shutdown();
}

core::Millis IngestRuntime::close_time_left() const {
  return core::Millis(store_deadline_->left_ms().value_or(0));
}

bool IngestRuntime::submit(IngestJob job) {
  if (stopped_ || !jobs_.send(std::move(job))) {
    log::error(kLogTarget, "ingest worker is gone; job dropped");
    return false;
  }
  return true;
}

void IngestRuntime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  // One bound for the whole close: the writes that a busy store holds up end
  // by it too.
  store_deadline_->set(core::monotonic_ms() + (drain_wait_ + cancel_wait_).count());
  jobs_ = core::Sender<IngestJob>();  // the intake ends once the queue is stored
  finished_.recv_for(drain_wait_);    // nothing is ever sent: it returns on close
  if (!finished_.is_closed()) {
    cancel_->request_stop();
    // Their last tries, at the deadline, do not wait for the lock: a slice
    // more lets them end.
    finished_.recv_for(close_time_left() + core::Millis(core::store::kBusyRetrySliceMs));
  }
  if (finished_.is_closed()) {
    for (auto& thread : threads_) thread.join();
  } else {
    log::warn(kLogTarget, "ingest worker still busy at close; leaving it to the exit");
  }
  if (capture_budget_) capture_budget_->close();
}

}  // namespace j4::capture
