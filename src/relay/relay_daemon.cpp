/*
 * Starts a relay daemon: it builds a shared DaemonContext, reports the start and any refused
 * synced Ollama address, then spawns the heartbeat thread before the jobs thread through the given
 * ThreadSpawner. Each thread body captures the context's shared_ptr and runs its loop through
 * relay_thread_exit, so the context lives while the handle or any thread still holds it.
 */
#include "relay/relay_daemon.hpp"

#include "relay/heartbeat_loop.hpp"
#include "relay/jobs_loop.hpp"

namespace j4::relay {

ThreadSpawner system_thread_spawner() {
  return [](std::string_view name, std::move_only_function<void()> body) {
    return core::start_thread(name, std::move(body));
  };
}

core::Result<DaemonHandle> start_relay_daemon(const DaemonSettings& settings,
                                              const DaemonServices& services,
                                              std::shared_ptr<DaemonObserver> observer,
                                              const ThreadSpawner& spawn) {
  auto context = std::make_shared<DaemonContext>(settings, services, std::move(observer));
  emit_daemon_event(*context, daemon_event::BridgeStarted{context->relay_url, context->ollama_url,
                                                          context->ollama_source});
  if (context->rejected_synced_url) {
    // The wall time is read once, outside the update lambda, and stored as the failure time next
    // to the error code.
    const std::int64_t wall = context->clock->wall_ms();
    context->status.update([&](RelayStatus& record, UnauthorizedCount&) {
      record.last_error = RelayErrorCode::OllamaUrlNotLoopback;
      record.last_failure_ms = wall;
    });
    emit_daemon_event(*context, daemon_event::OllamaUrlNotLoopback{*context->rejected_synced_url});
  }

  // Each thread holds the context until it has left the daemon.
  auto heartbeat =
      spawn(kHeartbeatThreadName, [context] { relay_thread_exit(*context, run_heartbeat_loop); });
  if (!heartbeat) {
    // No thread was started; stop is requested on the context before the spawner's error is
    // returned.
    context->stop.request_stop();
    return std::unexpected(std::move(heartbeat.error()));
  }
  auto jobs = spawn(kJobsThreadName, [context] { relay_thread_exit(*context, run_jobs_loop); });
  if (!jobs) {
    // The jobs thread's share first, so that the heartbeat thread is the last
    // one out and emits "bridge_stopped".
    leave_daemon(*context);
    context->stop.request_stop();
    return std::unexpected(std::move(jobs.error()));
  }
  // The handle takes the context and both threads; nothing is joined here, and stopping is left to
  // the owner.
  return DaemonHandle{std::move(context), std::move(*heartbeat), std::move(*jobs)};
}

}  // namespace j4::relay
