#include "relay/heartbeat_loop.hpp"

#include "relay/heartbeat_rules.hpp"
#include "relay/host_health.hpp"
#include "relay/ollama_address_sync.hpp"
#include "relay/ollama_client.hpp"
#include "relay/relay_client.hpp"
#include "relay/relay_replies.hpp"

namespace j4::relay {
namespace {

struct CycleState {
  std::uint64_t interval_ms = kFirstHeartbeatIntervalMs;
  std::optional<CpuSample> previous_cpu;
};

std::optional<double> measure_cpu(const HostProbe& probe, CycleState& state) {
  const auto sample = cpu_sample_of(probe.cpu_times());
  if (!sample) return std::nullopt;  // the previous sample stays
  const auto percent = cpu_percent_between(state.previous_cpu, *sample);
  state.previous_cpu = sample;
  return percent;
}

std::expected<BridgeReply, RelayCallError> post_heartbeat(const DaemonContext& context,
                                                          BridgeHeartbeat heartbeat) {
  auto body = post_bridge_state(context.relay, kHeartbeatPath, heartbeat);
  if (!body) return std::unexpected(std::move(body.error()));
  auto reply = parse_bridge_reply(*body);
  if (!reply) return std::unexpected(RelayCallError::bad_body(kHeartbeatPath));
  return std::move(*reply);
}

void record_failure(DaemonContext& context, const RelayCallError& error) {
  const RelayErrorCode code = error.code();
  const std::uint64_t now = monotonic_now_ms(context);
  const std::int64_t wall = context.clock->wall_ms();
  context.status.update([&](RelayStatus& record, UnauthorizedCount& unauthorized) {
    if (code == RelayErrorCode::Unauthorized) {
      record.unauthorized_streak = count_unauthorized(unauthorized, now);
      record.connected = false;
      record.unauthorized = true;
    }
    record.last_error = code;
    record.last_failure_ms = wall;
  });
  emit_daemon_event(context, daemon_event::HeartbeatFailed{code, error.reported_status()});
}

// Returns whether the address in use changed.
bool record_success(DaemonContext& context, const BridgeReply& reply, std::size_t models,
                    CycleState& state) {
  if (reply.heartbeat_interval_ms) {
    state.interval_ms = clamp_heartbeat_interval(*reply.heartbeat_interval_ms);
  }
  const std::int64_t wall = context.clock->wall_ms();
  context.status.update([&](RelayStatus& record, UnauthorizedCount& unauthorized) {
    unauthorized = {};
    record.unauthorized_streak = 0;
    record.connected = true;
    record.unauthorized = false;
    record.last_heartbeat_ok_ms = wall;
    record.heartbeat_interval_ms = state.interval_ms;
  });
  emit_daemon_event(context, daemon_event::HeartbeatOk{models});

  auto sync = context.status.update([&](RelayStatus& record, UnauthorizedCount&) {
    return sync_ollama_address(record, reply.ollama_base_url, wall);
  });
  for (auto& event : sync.events) emit_daemon_event(context, std::move(event));
  return sync.changed;
}

enum class CycleEnd { Unchanged, AddressChanged, Stopped };

// One cycle: whether the address in use changed, or that a stop cut its model
// listing short, in which case nothing is posted (the models are not known).
CycleEnd run_cycle(DaemonContext& context, CycleState& state) {
  auto models = list_ollama_models(ollama_client_for_job(context), &context.stop);
  if (context.stop.is_set()) return CycleEnd::Stopped;
  const bool ollama_answered = models.has_value();
  std::vector<InstalledModel> listed =
      ollama_answered ? std::move(*models) : std::vector<InstalledModel>{};
  const auto cpu_percent = measure_cpu(*context.probe, state);

  BridgeHeartbeat heartbeat;
  heartbeat.pairing_token = context.pairing_token;
  heartbeat.platform = context.platform;
  heartbeat.health = build_health(*context.probe, cpu_percent);
  heartbeat.installed_models = listed;
  auto reply = post_heartbeat(context, std::move(heartbeat));

  const std::size_t count = listed.size();
  context.status.update([&](RelayStatus& record, UnauthorizedCount&) {
    record.installed_models = std::move(listed);
    record.ollama_reachable = ollama_answered ? OllamaReachable::Yes : OllamaReachable::No;
  });
  if (!reply) {
    record_failure(context, reply.error());
    return CycleEnd::Unchanged;
  }
  return record_success(context, *reply, count, state) ? CycleEnd::AddressChanged
                                                       : CycleEnd::Unchanged;
}

}  // namespace

void run_heartbeat_loop(DaemonContext& context) {
  CycleState state;
  state.interval_ms = initial_heartbeat_interval_ms(context.heartbeat_interval);
  bool last_started_at_once = false;
  while (true) {
    if (context.stop.is_set()) {
      notify_heartbeat_attempted(context.status);
      return;
    }
    const CycleEnd end = run_cycle(context, state);
    notify_heartbeat_attempted(context.status);
    if (end == CycleEnd::Stopped) return;
    const bool changed = end == CycleEnd::AddressChanged;
    // After an address change the next cycle lists the new address's models at
    // once; a relay that keeps changing its proposal gets one such cycle in a
    // row, then the interval.
    if (changed && !last_started_at_once) {
      last_started_at_once = true;
      continue;
    }
    last_started_at_once = false;
    if (context.clock->wait_or_stop(context.stop, std::chrono::milliseconds(state.interval_ms))) {
      notify_heartbeat_attempted(context.status);
      return;
    }
  }
}

}  // namespace j4::relay
