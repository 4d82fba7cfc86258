#include "capture/ingest_runtime.hpp"

#include <optional>
#include <variant>

#include "capture/ingest_worker.hpp"
#include "core/log/log.hpp"
#include "core/store/local_store.hpp"

namespace j4::capture {
namespace {

constexpr const char* kLogTarget = "j4_workspace_suite::app";

void run_ingest_thread(IngestRuntimeOptions options, IngestWorkerChannels channels,
                       std::shared_ptr<std::atomic<bool>> cancel,
                       core::Sender<core::Status> opened) {
  auto store = core::store::open_local_store(options.database);
  if (!store) {
    opened.send(std::unexpected(std::move(store.error())));
    return;
  }
  opened.send({});
  if (!options.make_slot) options.make_slot = core::secret::make_secret_slot;
  IngestPipeline pipeline{core::http::Client(std::move(options.client)),
                          options.make_slot(options.stored.device_id),
                          options.stored.device_id,
                          &*store,
                          options.clock,
                          cancel.get()};
  IngestWorker worker(std::move(pipeline), std::move(options.make_slot));
  while (auto job = channels.jobs.recv()) {
    // Once cancelled at close, queued notifications are still stored (their
    // forwarding fails at once as cancelled); test notifications and pairing
    // changes are dropped.
    if (cancel->load() && !std::holds_alternative<ingest_job::Batch>(*job)) continue;
    channels.events.send(worker.handle(std::move(*job)));
  }
}

}  // namespace

core::Result<IngestRuntime> IngestRuntime::start(IngestRuntimeOptions options) {
  const std::pair waits{options.drain_wait, options.cancel_wait};
  auto [ends, worker] = make_channels();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [opened_tx, opened_rx] = core::make_channel<core::Status>();
  auto [finished_tx, finished_rx] = core::make_channel<char>();
  auto thread = core::start_thread("", [options = std::move(options), worker = std::move(worker),
                                        cancel, opened = std::move(opened_tx),
                                        finished = std::move(finished_tx)]() mutable {
    run_ingest_thread(std::move(options), std::move(worker), std::move(cancel), std::move(opened));
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  // The store opens within its busy time-out; the thread always answers.
  auto opened = opened_rx.recv();
  if (!opened) return core::fail("the ingest thread ended before opening its store");
  if (!*opened) {
    thread->join();
    return std::unexpected(std::move(opened->error()));
  }
  return IngestRuntime(std::move(ends), std::move(*thread), std::move(cancel),
                       std::move(finished_rx), waits);
}

std::pair<IngestRuntime::Ends, IngestWorkerChannels> IngestRuntime::make_channels() {
  auto [job_tx, job_rx] = core::make_channel<IngestJob>();
  auto [event_tx, event_rx] = core::make_channel<IngestEvent>();
  return {Ends{std::move(job_tx), std::move(event_rx)},
          IngestWorkerChannels{std::move(job_rx), std::move(event_tx)}};
}

IngestRuntime::IngestRuntime(Ends ends, core::Thread worker,
                             std::shared_ptr<std::atomic<bool>> cancel,
                             core::Receiver<char> finished,
                             std::pair<std::chrono::milliseconds, std::chrono::milliseconds> waits)
    : jobs_(std::move(ends.jobs)),
      events_(std::move(ends.events)),
      worker_(std::move(worker)),
      cancel_(cancel ? std::move(cancel) : std::make_shared<std::atomic<bool>>(false)),
      finished_(std::move(finished)),
      drain_wait_(waits.first),
      cancel_wait_(waits.second) {}

IngestRuntime::~IngestRuntime() {
  if (cancel_) shutdown();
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
  jobs_ = core::Sender<IngestJob>();  // the thread ends once the queue is done
  finished_.recv_for(drain_wait_);    // nothing is ever sent: it returns on close
  if (!finished_.is_closed()) {
    cancel_->store(true);
    finished_.recv_for(cancel_wait_);
  }
  if (finished_.is_closed()) {
    worker_.join();
  } else {
    log::warn(kLogTarget, "ingest worker still busy at close; leaving it to the exit");
  }
}

}  // namespace j4::capture
