#include "relay/relay_worker.hpp"

#include <variant>

#include "core/log/log.hpp"
#include "core/store/local_store.hpp"
#include "core/store/relay_bridge.hpp"
#include "relay/host_health.hpp"
#include "relay/ollama_client.hpp"
#include "relay/relay_client.hpp"
#include "relay/relay_config.hpp"
#include "relay/relay_replies.hpp"
#include "relay/relay_runtime.hpp"
#include "relay/text_rules.hpp"
#include "release/release_identity.hpp"

namespace j4::relay {
namespace {

using core::store::RelayBridge;
using std::chrono::milliseconds;

class DaemonEventForwarder final : public DaemonObserver {
 public:
  DaemonEventForwarder(core::Sender<RelayWorkerMessage> worker, std::uint64_t generation)
      : worker_(std::move(worker)), generation_(generation) {}

  void on_event(const DaemonEvent& event, const RelayStatus&) override {
    // Unbounded: never blocks. A worker that is gone drops the event.
    worker_.try_send(DaemonEventMessage{std::make_unique<DaemonEvent>(event), generation_});
  }

 private:
  core::Sender<RelayWorkerMessage> worker_;
  const std::uint64_t generation_;
};

// The observer of one daemon: sends each of its events, with that daemon's
// generation, to the worker. Never blocks; the status snapshot goes unused.
std::shared_ptr<DaemonObserver> forward_daemon_event(core::Sender<RelayWorkerMessage> worker,
                                                     std::uint64_t generation) {
  return std::make_shared<DaemonEventForwarder>(std::move(worker), generation);
}

// How a daemon that cannot start is reported: at once (after a failure, or
// with no command), or after the command's own success notice, so that the
// success does not hide it.
enum class StartFailureReport { AtOnce, AfterNotice };

class RelayWorker {
 public:
  RelayWorker(core::store::LocalStore store, RelayBridge settings, RelayWorkerDeps deps,
              core::Sender<RelayWorkerMessage> daemon_events, core::Sender<RelayUiMessage> ui)
      : store_(std::move(store)),
        settings_(std::move(settings)),
        deps_(std::move(deps)),
        daemon_events_(std::move(daemon_events)),
        ui_(std::move(ui)) {}

  void start() {
    restart_relay_daemon(StartFailureReport::AtOnce);
    publish_relay_state();
  }

  // False on Shutdown.
  bool handle(RelayWorkerMessage message) {
    if (auto* event = std::get_if<DaemonEventMessage>(&message)) {
      on_daemon_event(std::move(*event));
      return true;
    }
    return std::visit([&](auto& command) { return run(command); }, std::get<RelayCommand>(message));
  }

  // Asks a running daemon to stop and waits a bounded time for its threads.
  void shutdown() {
    if (!daemon_) return;
    daemon_->context->stop.request_stop();
    const auto deadline = std::chrono::steady_clock::now() + deps_.daemon_shutdown_wait;
    const auto left = [&] {
      return std::chrono::duration_cast<milliseconds>(
          std::max(deadline - std::chrono::steady_clock::now(),
                   std::chrono::steady_clock::duration::zero()));
    };
    // A thread that does not finish in time is detached by join_for.
    if (!daemon_->heartbeat.join_for(left()) || !daemon_->jobs.join_for(left())) {
      log::warn(kRelayRuntimeLogTarget, "relay daemon still in an HTTP call at close");
    }
    daemon_.reset();
  }

 private:
  bool run(relay_command::Pair& command) {
    if (command.request) pair(*command.request);
    return true;
  }
  bool run(relay_command::Unpair&) {
    unpair();
    return true;
  }
  bool run(relay_command::SaveConfig& command) {
    save_config(command.ollama_pinned_url, command.lend);
    return true;
  }
  bool run(relay_command::Retry&) {
    restart_relay_daemon(StartFailureReport::AtOnce);
    publish_relay_state();
    return true;
  }
  bool run(relay_command::Shutdown&) { return false; }

  void pair(const PairRequest& request) {
    const auto code = trimmed_non_empty(request.pairing_code);
    if (!code) return finish(relay_notice::Problem{RelayProblem::EmptyCode});
    stop_relay_daemon();

    RelayConfigInput input;
    input.relay_candidates[0] = request.relay_url;
    input.pinned_candidates[0] = trimmed_non_empty(request.ollama_pinned_url);
    const RelayConfig config = resolve_relay_config(input, deps_.default_relay_url);
    const auto machine_name = trimmed_non_empty(request.machine_name);

    auto models = list_ollama_models(OllamaClient(config.ollama_url, deps_.transport));
    const bool ollama_answered = models.has_value();

    BridgeHeartbeat body;
    body.pairing_token = *code;
    body.platform = platform_text(*deps_.probe, machine_name);
    body.health = build_health(*deps_.probe, std::nullopt);
    body.installed_models = ollama_answered ? std::move(*models) : std::vector<InstalledModel>{};
    const RelayClient client(config.relay_url, deps_.transport);
    auto reply = read_pair_reply(post_bridge_state(client, kPairPath, body));
    if (!reply) {
      log::warn(kRelayRuntimeLogTarget, "relay pairing failed: {}", reply.error().display());
      restart_relay_daemon(StartFailureReport::AtOnce);
      return finish(pairing_failure_notice(reply.error()));
    }

    std::optional<std::string> synced;
    if (reply->ollama_base_url && may_follow_synced_url(*reply->ollama_base_url)) {
      synced = reply->ollama_base_url;
    }

    const auto previous = deps_.credential->get();
    if (auto stored = deps_.credential->set(*code); !stored) {
      log::error(kRelayRuntimeLogTarget, "relay credential not stored: {}",
                 stored.error().display());
      restart_relay_daemon(StartFailureReport::AtOnce);
      return finish(relay_notice::Problem{RelayProblem::CredentialNotStored});
    }

    RelayBridge paired;
    paired.relay_url = config.relay_url;
    paired.bridge_id = reply->bridge_id;
    paired.bridge_name = reply->bridge_name;
    paired.machine_name = machine_name.value_or("");
    paired.ollama_synced_url = synced;
    paired.ollama_pinned_url = trimmed_non_empty(request.ollama_pinned_url).value_or("");
    paired.lend = request.lend;
    paired.paired = true;
    if (auto saved = core::store::save_relay_bridge(store_, paired); !saved) {
      log::error(kRelayRuntimeLogTarget, "relay pairing not saved: {}", saved.error().display());
      const auto restored =
          previous ? deps_.credential->set(*previous) : deps_.credential->remove();
      if (restored) {
        restart_relay_daemon(StartFailureReport::AtOnce);
      } else {
        // The slot now holds the new code, which the old settings would send
        // to the old relay: no daemon runs until the user acts again.
        log::error(kRelayRuntimeLogTarget, "previous relay credential not restored: {}",
                   restored.error().display());
      }
      return finish(relay_notice::Problem{RelayProblem::SettingsNotSaved});
    }

    settings_ = std::move(paired);
    const bool start_failed = restart_relay_daemon(StartFailureReport::AfterNotice);
    finish(relay_notice::Paired{ollama_answered}, start_failed);
  }

  void unpair() {
    stop_relay_daemon();
    if (auto removed = deps_.credential->remove(); !removed) {
      log::error(kRelayRuntimeLogTarget, "relay credential not removed: {}",
                 removed.error().display());
      restart_relay_daemon(StartFailureReport::AtOnce);
      return finish(relay_notice::Problem{RelayProblem::CredentialNotRemoved});
    }
    has_credential_ = false;
    if (auto cleared = core::store::clear_relay_bridge(store_); !cleared) {
      log::error(kRelayRuntimeLogTarget, "relay pairing not cleared: {}",
                 cleared.error().display());
      return finish(relay_notice::Problem{RelayProblem::SettingsNotSaved});
    }
    settings_ = RelayBridge{};
    finish(relay_notice::Unpaired{});
  }

  void save_config(std::string_view pinned, bool lend) {
    RelayBridge changed = settings_;
    changed.ollama_pinned_url = trimmed_non_empty(pinned).value_or("");
    changed.lend = lend;
    if (auto saved = core::store::save_relay_bridge(store_, changed); !saved) {
      log::error(kRelayRuntimeLogTarget, "relay settings not saved: {}", saved.error().display());
      return finish(relay_notice::Problem{RelayProblem::SettingsNotSaved});
    }
    settings_ = std::move(changed);
    const bool start_failed = restart_relay_daemon(StartFailureReport::AfterNotice);
    finish(relay_notice::ConfigSaved{}, start_failed);
  }

  void on_daemon_event(DaemonEventMessage message) {
    if (!daemon_ || message.generation != generation_ || !message.event) return;
    if (const auto* synced = std::get_if<daemon_event::OllamaSynced>(message.event.get())) {
      if (auto saved = core::store::save_relay_synced_url(store_, synced->ollama); !saved) {
        log::error(kRelayRuntimeLogTarget, "relay synced Ollama URL not saved: {}",
                   saved.error().display());
      } else {
        settings_.ollama_synced_url = synced->ollama;  // the next daemon starts with it
      }
    }
    last_status_ = snapshot_relay_status(daemon_->context->status);
    publish_relay_state();
  }

  // The pair call's reply read as a relay answer.
  static std::expected<BridgeReply, RelayCallError> read_pair_reply(
      std::expected<std::string, RelayCallError> body) {
    if (!body) return std::unexpected(std::move(body.error()));
    auto reply = parse_bridge_reply(*body);
    if (!reply) return std::unexpected(RelayCallError::bad_body(kPairPath));
    return std::move(*reply);
  }

  static RelayNotice pairing_failure_notice(const RelayCallError& error) {
    if (error.kind == RelayCallError::Kind::HttpStatus && error.status == 401) {
      return relay_notice::Problem{RelayProblem::CodeRejected};
    }
    return relay_notice::Failed{error.code(), error.reported_status()};
  }

  // Stops the daemon, then starts a new one when one should run. Returns true
  // when one should run but could not be started; reported per `report`.
  bool restart_relay_daemon(StartFailureReport report) {
    stop_relay_daemon();
    if (!settings_.paired) {
      has_credential_ = false;
      store_unavailable_ = false;
      return false;
    }
    const auto stored = deps_.credential->get();
    const auto credential = stored ? trimmed_non_empty(*stored) : std::nullopt;
    if (!credential) {
      has_credential_ = false;
      store_unavailable_ = deps_.credential->store_unavailable();
      return false;
    }
    has_credential_ = true;
    store_unavailable_ = false;
    if (!settings_.lend) return false;

    ++generation_;
    RelayConfigInput input;
    input.relay_candidates[2] = settings_.relay_url;
    input.pinned_candidates[0] = settings_.ollama_pinned_url;
    input.synced = settings_.ollama_synced_url;
    DaemonSettings daemon_settings;
    daemon_settings.config = resolve_relay_config(input, deps_.default_relay_url);
    daemon_settings.pairing_token = *credential;
    daemon_settings.machine_name = trimmed_non_empty(settings_.machine_name);
    auto started = start_relay_daemon(
        daemon_settings, DaemonServices{deps_.transport, deps_.clock, deps_.probe},
        forward_daemon_event(daemon_events_, generation_), deps_.spawn);
    if (!started) {
      log::error(kRelayRuntimeLogTarget, "relay daemon did not start: {}",
                 started.error().display());
      if (report == StartFailureReport::AtOnce) {
        notice(relay_notice::Problem{RelayProblem::DaemonNotStarted});
      }
      return true;
    }
    daemon_.emplace(std::move(*started));
    last_status_ = snapshot_relay_status(daemon_->context->status);
    return false;
  }

  // Lets the running daemon go without waiting for it.
  void stop_relay_daemon() {
    if (daemon_) {
      daemon_->context->stop.request_stop();
      daemon_.reset();  // detaches its threads
    }
    last_status_.reset();
  }

  void publish_relay_state() {
    auto state = std::make_unique<RelayUiState>();
    state->status = last_status_;
    state->bridge = settings_;
    state->has_credential = has_credential_;
    state->store_unavailable = store_unavailable_;
    ui_.try_send(relay_message::State{std::move(state)});
  }

  void notice(RelayNotice notice) { ui_.try_send(relay_message::Notice{std::move(notice)}); }

  // The end of a command: the state, then its notice, then a daemon that did
  // not start when the command held that report back.
  void finish(RelayNotice command_notice, bool start_failed = false) {
    publish_relay_state();
    notice(std::move(command_notice));
    if (start_failed) notice(relay_notice::Problem{RelayProblem::DaemonNotStarted});
  }

  core::store::LocalStore store_;
  RelayBridge settings_;
  RelayWorkerDeps deps_;
  core::Sender<RelayWorkerMessage> daemon_events_;
  core::Sender<RelayUiMessage> ui_;
  bool has_credential_ = false;
  bool store_unavailable_ = false;
  std::optional<DaemonHandle> daemon_;
  std::uint64_t generation_ = 0;
  std::optional<RelayStatus> last_status_;
};

}  // namespace

RelayWorkerDeps desktop_relay_worker_deps() {
  RelayWorkerDeps deps;
  deps.transport = make_http_transport();
  deps.clock = core::SystemClock::shared();
  deps.probe = make_linux_host_probe();
  deps.credential = core::secret::make_secret_slot(std::string(core::secret::kRelayTokenUser));
  deps.default_relay_url = release::service_api_base(release::Service::AiRelay);
  deps.spawn = system_thread_spawner();
  return deps;
}

void relay_worker_main(RelayWorkerChannels channels, std::filesystem::path database,
                       RelayWorkerDeps deps) {
  auto store = core::store::open_local_store(database);
  if (!store) {
    log::error(kRelayRuntimeLogTarget, "relay worker did not start: {}", store.error().display());
    return;
  }
  auto bridge = core::store::load_relay_bridge(*store);
  if (!bridge) {
    log::error(kRelayRuntimeLogTarget, "relay worker did not start: {}", bridge.error().display());
    return;
  }
  RelayWorker worker(std::move(*store), std::move(*bridge), std::move(deps),
                     std::move(channels.daemon_events), std::move(channels.messages));
  worker.start();
  while (auto message = channels.commands.recv()) {
    if (!worker.handle(std::move(*message))) break;
  }
  worker.shutdown();
}

}  // namespace j4::relay
