/*
 * Runs the host side of the portable audio feature as a loop of turns on a worker thread. start()
 * reads the peer's credential and link key, checks the enrollment, builds the service client and
 * fills the session launcher. run() then calls turn() until it returns false. Each turn waits for
 * one command and hands it to act(), then polls the service, adopts the reply into state_ and lets
 * apply_rules start, keep or end session_. approved_ and poll_failure_shown_ carry state from one
 * turn to the next, and every event reaches the UI through send().
 */
#include "host/host_worker.hpp"

#include <type_traits>
#include <variant>

#include "core/store/mesh_ready.hpp"
#include "core/util/always_false.hpp"
#include "host/console_preparation.hpp"
#include "host/host_link_key.hpp"
#include "portable/media_session.hpp"
#include "portable/portable_api_client.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"
#include "portable/worker_turn.hpp"

namespace j4::host {
namespace {

using core::json::Json;
using portable::WorkerEvent;
namespace command = portable::command;
namespace event = portable::event;

class HostWorker {
 public:
  // wait_ and config_.timing take their completed forms here, before start() copies the timing
  // into the launcher's watchdog. When the caller gave no drives, they come from the system
  // source, read from the process environment.
  HostWorker(HostWorkerConfig& config, portable::WorkerEnds& ends)
      : config_(config), ends_(ends), wait_(portable::completed(config.wait)) {
    config_.timing = portable::completed(std::move(config_.timing));
    if (!config_.drives) config_.drives = portable::system_drive_source(core::process_env());
  }

  core::Status start();
  // Turns until the worker ends.
  void run();

 private:
  // One turn; false when the worker ends.
  bool turn();
  // Carries out `command`; false when the worker ends.
  bool act(portable::WorkerCommand& command);
  void approve(const command::Approve& approve);
  void apply_rules(std::uint64_t generation_snapshot);
  void send_link_status();

  // Goes through client_, which only a successful start() fills, so no turn may run before start()
  // has returned success.
  core::Result<Json> call(Json body) {
    return portable::portable_api_call(*client_, std::move(body));
  }
  void send(WorkerEvent event) {
    // Any Message replaces the text on screen, including the empty one that takes a poll error
    // back. So once another Message has been sent, the next successful poll must not clear it, and
    // the flag drops here.
    if (std::holds_alternative<event::Message>(event)) poll_failure_shown_ = false;
    ends_.events.try_send(std::move(event));
  }
  void message(const core::Error& error) {
    send(event::Message{std::string(portable::portable_message_for_error(error))});
  }

  HostWorkerConfig& config_;
  portable::WorkerEnds& ends_;
  portable::CommandWait wait_;
  std::optional<portable::PortableApiClient> client_;
  std::shared_ptr<const core::mesh::MeshKeyPair> host_key_;
  portable::SessionLauncher launcher_;
  portable::PortableState state_ = portable::idle_portable_state();
  std::string approved_;  // the request this run approved; empty when none
  std::optional<portable::MediaSession> session_;
  // The last Message sent was a failed poll's, which the next successful
  // poll takes back.
  bool poll_failure_shown_ = false;
};

core::Status HostWorker::start() {
  const core::store::MeshPeer& peer = config_.enrollment;
  core::secret::MeshSecretSlots slots = config_.secret_slots
                                            ? config_.secret_slots(peer.peer_id)
                                            : core::secret::mesh_secret_slots(peer.peer_id);
  // An absent token slot and an empty one both end the start with the same code.
  const std::optional<std::string> token = slots.token ? slots.token->get() : std::nullopt;
  if (!token) return core::fail_code("mesh_token_unavailable");
  const auto ready = core::store::check_mesh_ready(peer, *token);
  if (!ready) return core::fail_code("mesh_not_ready");
  if (!slots.key) return core::fail_code("link_key_unavailable");
  // Loads the key stored in the slot or creates one there, so later starts present the same key.
  auto key = load_or_create_host_key(*slots.key);
  if (!key) return std::unexpected(std::move(key.error()));
  host_key_ = std::make_shared<const core::mesh::MeshKeyPair>(std::move(*key));

  // The credential's peer id is the stored one without surrounding blanks,
  // which the endpoint's path could not carry.
  client_.emplace(portable::make_portable_api_client(peer.base_url, ready->peer_id, *token,
                                                     std::nullopt, config_.ca_file));

  // The session watchdog gets the worker's own stop and generation from ends_, plus the timing
  // completed in the constructor.
  launcher_.watchdog.worker_stop = ends_.stop;
  launcher_.watchdog.generation = ends_.generation;
  launcher_.watchdog.timing = config_.timing;
  launcher_.link.own_key = host_key_;
  launcher_.link.listen_port = config_.port;
  launcher_.link.listen_address = config_.listen_address;
  launcher_.link.audio = config_.audio;
  launcher_.run_link = config_.run_link;
  return {};
}

void HostWorker::run() {
  while (turn()) {
  }
}

bool HostWorker::turn() {
  // Read before the wait. This one value reaches apply_rules and every session started in this
  // turn, even when a command such as Stop moves the generation during the wait.
  const std::uint64_t snapshot = ends_.generation->load();
  portable::WaitOutcome waited = wait_(ends_.commands, portable::kCommandWaitLimit);
  // A closed command channel ends the worker like Shutdown: first the session, then the current
  // named request, and no final poll.
  if (waited.closed) {
    portable::stop_media_session(session_);
    portable::stop_named_request(*client_, state_);
    return false;
  }
  // act returns false only for Shutdown, so that turn ends without polling.
  if (waited.command && !act(*waited.command)) return false;

  // Every turn polls, so that the state after an approval or a stop reaches
  // the UI in the same turn; the replies of those calls are not adopted.
  auto polled = call(Json{{"op", "poll"}});
  if (!polled) {
    // A passing service error ends nothing: the session runs on until its
    // watcher's deadline, which only a successful poll moves, and the
    // approved request stays. The window keeps the last state it was shown
    // and gets the error's text.
    send(event::State{state_});
    message(polled.error());
    poll_failure_shown_ = true;
    send_link_status();
    return true;
  }
  // Sent only while the failed poll's text is still the last Message; this empty Message also
  // clears the flag through send().
  if (poll_failure_shown_) send(event::Message{""});
  state_ = std::move(*polled);
  apply_rules(snapshot);

  send(event::State{state_});
  send_link_status();
  return true;
}

void HostWorker::send_link_status() {
  // Sends nothing when link_status_after_turn finds no line to show for this session and state.
  if (auto status = portable::link_status_after_turn(session_, state_)) {
    send(event::LinkStatus{std::move(*status)});
  }
}

bool HostWorker::act(portable::WorkerCommand& command) {
  return std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, command::CreateConsole>) {
          // The preparation borrows raw pointers from config_ and host_key_, which outlive this
          // call. Its call hook routes the preparation's service requests through this worker's
          // client.
          ConsolePreparation preparation;
          preparation.drives = config_.drives.get();
          preparation.files = config_.files.get();
          preparation.call = [this](Json body) { return call(std::move(body)); };
          preparation.host_key = host_key_.get();
          preparation.base_url = config_.enrollment.base_url;
          preparation.worker_stop = ends_.stop;
          send(event::Message{console_preparation_message(prepare_console(c, preparation))});
        } else if constexpr (std::is_same_v<C, command::Approve>) {
          approve(c);
        } else if constexpr (std::is_same_v<C, command::Stop>) {
          // The session stops before the request does. Clearing approved_ keeps host_accepts in
          // later turns from accepting a request this run approved earlier.
          portable::stop_media_session(session_);
          portable::stop_named_request(*client_, state_);
          approved_.clear();
        } else if constexpr (std::is_same_v<C, command::Shutdown>) {
          portable::stop_media_session(session_);
          portable::stop_named_request(*client_, state_);
          // approved_ is left as it is, since the worker ends and the caller skips this turn's
          // poll.
          return false;
        } else if constexpr (std::is_same_v<C, command::RequestAccess> ||
                             std::is_same_v<C, command::Redeem> ||
                             std::is_same_v<C, command::SetMode>) {
          // The console's: a turn without a command.
        } else {
          // Any new WorkerCommand alternative fails to compile until a branch here handles it.
          static_assert(core::kAlwaysFalse<C>, "unhandled alternative");
        }
        return true;
      },
      command);
}

void HostWorker::approve(const command::Approve& approve) {
  // A failed code ends the approval before any service call and leaves approved_ as it was.
  auto code = generate_access_code(config_.random);
  if (!code) {
    message(code.error());
    return;
  }
  auto approved = call(Json{{"op", "approve"},
                            {"requestId", approve.request_id},
                            {"code", *code},
                            {"allowReceive", approve.allow_receive},
                            {"allowTransmit", approve.allow_transmit}});
  if (!approved) {
    message(approved.error());
    return;
  }
  // approved_ changes only after the service has accepted. It replaces any earlier approval, so
  // only the latest one is passed to host_accepts. The Code event goes out before this turn's
  // State.
  approved_ = approve.request_id;
  send(event::Code{std::move(*code)});
}

void HostWorker::apply_rules(std::uint64_t generation_snapshot) {
  portable::SessionTurnContext context = portable::worker_turn_context(
      portable::SessionRole::Host, portable::host_accepts(state_, approved_), generation_snapshot,
      ends_.generation, config_.timing.clock.get(), *client_);
  // Ties any session begun this turn to the pre-wait generation snapshot and to the launcher that
  // start() filled.
  context.start = [this, generation_snapshot](const portable::SessionKey& key,
                                              std::int64_t deadline_at_ms,
                                              const portable::PortableState& state) {
    return std::optional<portable::MediaSession>(
        portable::start_media_session(key, deadline_at_ms, generation_snapshot, state, launcher_));
  };
  const portable::SessionPlan plan = portable::apply_session_rules(state_, session_, context);
  // After a Forget plan, later turns give host_accepts an empty approved_.
  if (plan.acceptance == portable::Acceptance::Forget) approved_.clear();
}

}  // namespace

core::Status run_portable_worker(HostWorkerConfig& config, portable::WorkerEnds& ends) {
  HostWorker worker(config, ends);
  // A failed start returns before the first turn, so no poll is made and no State is sent.
  if (auto started = worker.start(); !started) return started;
  worker.run();
  return {};
}

void portable_worker_main(HostWorkerConfig config, portable::WorkerEnds ends) {
  const core::Status ran = run_portable_worker(config, ends);
  if (!ran) {
    ends.events.try_send(
        event::Message{std::string(portable::portable_message_for_error(ran.error()))});
  }
  // The results of try_send are ignored: an event the channel refuses is dropped.
  ends.events.try_send(event::Ended{});
}

core::Result<portable::WorkerHandle> start_host_worker(HostWorkerConfig config) {
  return portable::start_portable_worker(
      [config = std::move(config)](portable::WorkerEnds ends) mutable {
        portable_worker_main(std::move(config), std::move(ends));
      });
}

}  // namespace j4::host
