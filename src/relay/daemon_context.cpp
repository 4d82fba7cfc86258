#include "relay/daemon_context.hpp"

#include "relay/host_health.hpp"
#include "relay/ollama_client.hpp"

namespace j4::relay {
namespace {

RelayStatus initial_status(const DaemonSettings& settings) {
  RelayStatus status;
  status.relay_url = settings.config.relay_url;
  status.ollama_url = settings.config.ollama_url;
  status.rejected_synced_url = settings.config.rejected_synced_url;
  status.ollama_source = settings.config.ollama_source;
  return status;
}

}  // namespace

void FirstHeartbeatSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool FirstHeartbeatSignal::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool FirstHeartbeatSignal::wait_unless_stopped(const core::StopSignal& stop,
                                               std::chrono::milliseconds poll) const {
  std::unique_lock lock(mutex_);
  while (!set_) {
    if (stop.is_set()) return false;
    changed_.wait_for(lock, poll);
  }
  return true;
}

DaemonContext::DaemonContext(const DaemonSettings& settings, const DaemonServices& services,
                             std::shared_ptr<DaemonObserver> observer)
    : relay_url(settings.config.relay_url),
      pairing_token(settings.pairing_token),
      ollama_url(settings.config.ollama_url),
      rejected_synced_url(settings.config.rejected_synced_url),
      ollama_source(settings.config.ollama_source),
      machine_name(settings.machine_name),
      heartbeat_interval(settings.heartbeat_interval),
      platform(platform_text(*services.probe, settings.machine_name)),
      relay(settings.config.relay_url, services.transport),
      transport(services.transport),
      clock(services.clock),
      probe(services.probe),
      status(initial_status(settings), std::move(observer)) {}

void emit_daemon_event(DaemonContext& context, DaemonEvent event) {
  const log::Level level = daemon_event_level(event);
  if (log::enabled(level, kDaemonLogTarget)) {
    log::log(level, kDaemonLogTarget, daemon_event_line(event));
  }
  if (context.status.observer) {
    const RelayStatus snapshot = snapshot_relay_status(context.status);
    context.status.observer->on_event(event, snapshot);
  }
}

RelayStatus snapshot_relay_status(SharedStatus& status) {
  std::lock_guard lock(status.mutex);
  return status.record;
}

void notify_heartbeat_attempted(SharedStatus& status) { status.first_heartbeat.notify(); }

void leave_daemon(DaemonContext& context) {
  if (context.status.live_threads.fetch_sub(1) != 1) return;
  context.status.update([](RelayStatus& record, UnauthorizedCount&) {
    record.running = false;
    record.current_job.reset();
  });
  emit_daemon_event(context, daemon_event::BridgeStopped{});
}

void relay_thread_exit(DaemonContext& context, const std::function<void(DaemonContext&)>& loop) {
  loop(context);
  leave_daemon(context);
}

std::uint64_t monotonic_now_ms(const DaemonContext& context) {
  const std::int64_t now = context.clock->monotonic_ms();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

OllamaClient ollama_client_for_job(DaemonContext& context) {
  return ollama_client_for_job(context.status.mutex, context.status.record.ollama_url,
                               context.transport);
}

}  // namespace j4::relay
