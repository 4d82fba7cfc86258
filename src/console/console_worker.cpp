#include "console/console_worker.hpp"

#include <type_traits>
#include <variant>

#include "console/console_key.hpp"
#include "console/turn_message.hpp"
#include "core/util/always_false.hpp"
#include "portable/media_session.hpp"
#include "portable/portable_api_client.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"
#include "portable/worker_turn.hpp"

namespace j4::console {
namespace {

using core::json::Json;
using portable::WorkerEvent;
namespace command = portable::command;
namespace event = portable::event;

class ConsoleWorker {
 public:
  ConsoleWorker(ConsoleWorkerConfig& config, portable::WorkerEnds& ends)
      : config_(config), ends_(ends), wait_(portable::completed(config.wait)) {
    config_.timing = portable::completed(std::move(config_.timing));
  }

  // False when the worker cannot run (its Message is sent).
  bool start();
  void run() {
    while (turn()) {
    }
  }

 private:
  // One turn; false when the worker ends.
  bool turn();
  // The call of this turn's command (or time-out); nothing when the worker
  // ends without one.
  std::optional<core::Result<Json>> call_for(const std::optional<portable::WorkerCommand>& command,
                                             bool was_active, bool& redeemed_now);
  void lock_out();
  // After a failed call: the failure's Message and the state that follows.
  // Returns instead the reply of the poll after a failed Redeem when that
  // poll shows the redeem carried out after all.
  std::optional<Json> failed(const core::Error& error, bool was_active);
  // The turn after a successful call (or a recovered Redeem): `reply` adopted,
  // the session rules, the message the change calls for, State, LinkStatus.
  void succeeded(Json reply, const std::string& before, bool redeemed_now,
                 std::uint64_t generation_snapshot);
  // Whether `state` shows the request of a Redeem whose answer was lost as
  // active: the service carried the redeem out.
  bool lost_redeem_carried_out(const portable::PortableState& state) const;
  void apply_rules(bool accepted_now, std::uint64_t generation_snapshot);
  std::optional<portable::MediaSession> start_session(const portable::SessionKey& key,
                                                      std::int64_t deadline_at_ms,
                                                      std::uint64_t generation_snapshot);

  core::Result<Json> call(Json body) {
    return portable::portable_api_call(*client_, std::move(body));
  }
  void send(WorkerEvent event) { ends_.events.try_send(std::move(event)); }
  std::int64_t now() const { return config_.timing.clock->monotonic_ms(); }

  ConsoleWorkerConfig& config_;
  portable::WorkerEnds& ends_;
  portable::CommandWait wait_;
  std::optional<portable::PortableApiClient> client_;
  std::unique_ptr<portable::PresenceSource> presence_;
  portable::SessionLauncher launcher_;
  portable::PortableState state_ = portable::idle_portable_state();
  std::int64_t heartbeat_at_ms_ = 0;
  bool redeemed_ = false;
  // The request of a Redeem whose call failed; the service may still have
  // carried it out (its answer lost or too late). Kept while the request is
  // pending or approved; empty when none.
  std::string lost_redeem_;
  // The Message of a session that could not start this turn, sent after the
  // turn's own message.
  std::optional<std::string> start_failure_;
  std::optional<portable::MediaSession> session_;
};

bool ConsoleWorker::start() {
  auto secret =
      config_.instance_secret ? config_.instance_secret() : portable::make_instance_secret();
  if (!secret) {
    send(event::Message{std::string(
        portable::portable_message_for_error(core::Error::code("random_unavailable")))});
    return false;
  }
  client_.emplace(portable::make_portable_api_client(config_.config.base_url,
                                                     config_.config.peer_id, config_.config.token,
                                                     std::move(*secret), config_.ca_file));
  if (config_.presence) presence_ = config_.presence();
  heartbeat_at_ms_ = now();

  launcher_.watchdog.drive = config_.start_drive;
  launcher_.watchdog.drives = config_.drives;
  launcher_.watchdog.presence = config_.presence;
  launcher_.watchdog.worker_stop = ends_.stop;
  launcher_.watchdog.generation = ends_.generation;
  launcher_.watchdog.timing = config_.timing;
  launcher_.link.target = portable::MediaLinkTarget{
      config_.config.address, config_.config.port, config_.config.host_key, config_.config.host_id};
  launcher_.link.audio = config_.audio;
  launcher_.run_link = config_.run_link;
  return true;
}

bool ConsoleWorker::turn() {
  const bool drive_here =
      config_.drives && portable::drive_still_present(config_.start_drive, *config_.drives);
  if (!drive_here || !presence_ || !portable::user_present(*presence_)) {
    lock_out();
    return false;
  }

  const std::uint64_t snapshot = ends_.generation->load();
  portable::WaitOutcome waited = wait_(ends_.commands, portable::kCommandWaitLimit);
  if (waited.closed) waited.command = command::Shutdown{};
  const std::string before = portable::state_name(state_);
  const bool was_active = before == "active";

  bool redeemed_now = false;
  std::optional<core::Result<Json>> reply = call_for(waited.command, was_active, redeemed_now);
  if (!reply) return false;
  if (!*reply) {
    if (const auto* redeem =
            waited.command ? std::get_if<command::Redeem>(&*waited.command) : nullptr) {
      lost_redeem_ = redeem->request_id;
    }
    std::optional<Json> recovered = failed(reply->error(), was_active);
    if (!recovered) return true;
    *reply = std::move(*recovered);
  }
  succeeded(std::move(**reply), before, redeemed_now, snapshot);
  return true;
}

void ConsoleWorker::succeeded(Json reply, const std::string& before, bool redeemed_now,
                              std::uint64_t generation_snapshot) {
  state_ = std::move(reply);
  const std::string replied = portable::state_name(state_);
  // A session still active at the service whose link ended: why it ends.
  std::optional<std::string> ended_link;
  if (session_ && session_->stop->is_set() && replied == "active") {
    ended_link = session_->link_status->get();
  }
  const bool lost_redeem_done = lost_redeem_carried_out(state_);
  if (portable::request_id_text(state_) != lost_redeem_ ||
      (replied != "pending" && replied != "approved")) {
    lost_redeem_.clear();
  }
  apply_rules(redeemed_now || lost_redeem_done, generation_snapshot);

  if (auto text =
          message_after_turn({before, portable::state_name(state_), std::move(ended_link)})) {
    send(event::Message{std::move(*text)});
  }
  if (start_failure_) send(event::Message{*std::exchange(start_failure_, std::nullopt)});
  send(event::State{state_});
  if (auto status = portable::link_status_after_turn(session_, state_)) {
    send(event::LinkStatus{std::move(*status)});
  }
}

bool ConsoleWorker::lost_redeem_carried_out(const portable::PortableState& state) const {
  return !lost_redeem_.empty() && portable::state_name(state) == "active" &&
         portable::request_id_text(state) == lost_redeem_;
}

std::optional<core::Result<Json>> ConsoleWorker::call_for(
    const std::optional<portable::WorkerCommand>& command, bool was_active, bool& redeemed_now) {
  const auto heartbeat_or_poll = [&]() -> core::Result<Json> {
    // "More than 14 whole seconds" since the last heartbeat.
    if (was_active && now() - heartbeat_at_ms_ >= kHeartbeatIntervalMs) {
      heartbeat_at_ms_ = now();
      return call(Json{{"op", "heartbeat"}, {"requestId", portable::request_id_value(state_)}});
    }
    return call(Json{{"op", "poll"}});
  };
  if (!command) return heartbeat_or_poll();
  return std::visit(
      [&](const auto& c) -> std::optional<core::Result<Json>> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, command::Stop>) {
          portable::stop_media_session(session_);
          return call(Json{{"op", "stop"}, {"requestId", portable::request_id_value(state_)}});
        } else if constexpr (std::is_same_v<C, command::RequestAccess>) {
          return call(Json{{"op", "request"}});
        } else if constexpr (std::is_same_v<C, command::Redeem>) {
          // A running session is left alone.
          redeemed_now = true;
          return call(Json{{"op", "redeem"}, {"requestId", c.request_id}, {"code", c.code}});
        } else if constexpr (std::is_same_v<C, command::SetMode>) {
          portable::stop_media_session(session_);
          return call(Json{{"op", "mode"}, {"requestId", c.request_id}, {"mode", c.mode}});
        } else if constexpr (std::is_same_v<C, command::Shutdown>) {
          portable::stop_media_session(session_);
          portable::stop_named_request(*client_, state_);
          return std::nullopt;
        } else if constexpr (std::is_same_v<C, command::CreateConsole> ||
                             std::is_same_v<C, command::Approve>) {
          // The desktop's commands: a turn without a command.
          return heartbeat_or_poll();
        } else {
          static_assert(core::kAlwaysFalse<C>, "unhandled alternative");
        }
      },
      *command);
}

std::optional<Json> ConsoleWorker::failed(const core::Error& error, bool was_active) {
  portable::stop_media_session(session_);
  const auto say_failure = [&] {
    send(event::Message{std::string(portable::portable_message_for_error(error))});
  };
  if (was_active) {
    say_failure();
    portable::post_stop(*client_, portable::request_id_value(state_));
    state_ = portable::closed_portable_state();
    redeemed_ = false;
  } else {
    // The service's state, if it can be had; its failure is not reported.
    auto polled = call(Json{{"op", "poll"}});
    if (polled && lost_redeem_carried_out(*polled)) return std::move(*polled);
    say_failure();
    state_ = polled ? std::move(*polled) : portable::idle_portable_state();
  }
  send(event::State{state_});
  return std::nullopt;
}

void ConsoleWorker::lock_out() {
  portable::stop_media_session(session_);
  portable::stop_named_request(*client_, state_);
  send(event::State{portable::idle_portable_state()});
  send(event::Message{std::string(portable::portable_text(portable::PortableText::ConsoleLocked))});
}

void ConsoleWorker::apply_rules(bool accepted_now, std::uint64_t generation_snapshot) {
  portable::SessionTurnContext context = portable::worker_turn_context(
      portable::SessionRole::Console, redeemed_ || accepted_now, generation_snapshot,
      ends_.generation, config_.timing.clock.get(), *client_);
  context.start = [this, generation_snapshot](const portable::SessionKey& key,
                                              std::int64_t deadline_at_ms,
                                              const portable::PortableState&) {
    return start_session(key, deadline_at_ms, generation_snapshot);
  };
  const portable::SessionPlan plan = portable::apply_session_rules(state_, session_, context);
  if (plan.acceptance == portable::Acceptance::Remember) redeemed_ = true;
  if (plan.acceptance == portable::Acceptance::Forget) redeemed_ = false;
}

std::optional<portable::MediaSession> ConsoleWorker::start_session(
    const portable::SessionKey& key, std::int64_t deadline_at_ms,
    std::uint64_t generation_snapshot) {
  // Parsed again for every session, so that the key lives in memory only
  // while a link may need it.
  auto own_key = parse_console_key(config_.config.private_key);
  if (!own_key) {
    start_failure_ = std::string(portable::portable_message_for_error(own_key.error()));
    return std::nullopt;
  }
  portable::SessionLauncher launcher = launcher_;
  launcher.link.own_key = std::make_shared<const core::mesh::MeshKeyPair>(std::move(*own_key));
  return portable::start_media_session(key, deadline_at_ms, generation_snapshot, state_, launcher);
}

}  // namespace

void run_console_worker(ConsoleWorkerConfig& config, portable::WorkerEnds& ends) {
  ConsoleWorker worker(config, ends);
  if (worker.start()) worker.run();
}

void console_worker_main(ConsoleWorkerConfig config, portable::WorkerEnds ends) {
  run_console_worker(config, ends);
  ends.events.try_send(event::Ended{});
}

core::Result<portable::WorkerHandle> start_console_worker(ConsoleWorkerConfig config) {
  return portable::start_portable_worker(
      [config = std::move(config)](portable::WorkerEnds ends) mutable {
        console_worker_main(std::move(config), std::move(ends));
      });
}

}  // namespace j4::console
