/*
 * Simulates the mesh service's portable-session endpoint. Each POST under the portable prefix
 * names a peer in its path and carries that peer's credential in "x-j4-peer-token" and an "op" in
 * its JSON body. answer records the call, then uses a scripted reply or runs the model, which
 * checks the credential and dispatches to host_op or console_op. Each host has at most one
 * request, going from pending to approved (the host sets a one-time code) to active once the
 * console redeems it. An active session expires when its lifetime ends or heartbeats stop. One
 * mutex guards all state.
 */
#include "testing/portable_service_fake.hpp"

#include <algorithm>

#include "core/mesh/peer_token.hpp"
#include "core/util/base64.hpp"
#include "core/util/crypto.hpp"
#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

using core::json::Json;
namespace json = core::json;

constexpr std::string_view kPathPrefix = "/public/v1/mesh/portable/";

Reply error_reply(int status, std::string_view code) {
  return Reply::json(json::dump(Json{{"error", code}}), status);
}

Reply invalid_request() { return error_reply(400, "invalid_request"); }
Reply changed() { return error_reply(409, "portable_changed"); }
Reply expired() { return error_reply(410, "portable_session_expired"); }

Reply state_reply(const Json& view) { return Reply::json(json::dump(view)); }

// The code must be exactly eight ASCII digits: "01234567" passes, while "1234567" and "0123456a"
// do not.
bool is_code_text(const std::string& code) {
  return code.size() == 8 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 32 random bytes in base64url form become the secret part of a console's credential.
std::string new_secret() {
  auto bytes = core::random_bytes(32);
  if (!bytes) setup_failed("drawing a console credential for the portable fake");
  return core::encode_base64url(*bytes);
}

}  // namespace

std::string portable_path(std::string_view peer_id) {
  return std::string(kPathPrefix) + std::string(peer_id);
}

// Without a clock, the fake uses the system clock through a shared_ptr that owns nothing, so the
// singleton is never deleted.
PortableServiceFake::PortableServiceFake(std::shared_ptr<const core::Clock> clock)
    : clock_(clock ? std::move(clock)
                   : std::shared_ptr<const core::Clock>(std::shared_ptr<void>(),
                                                        &core::SystemClock::instance())),
      server_(std::make_unique<TestHttpServer>()) {
  server_->on_prefix("POST", std::string(kPathPrefix),
                     [this](const RecordedRequest& request) { return answer(request); });
}

PortableServiceFake::~PortableServiceFake() { server_.reset(); }

std::string PortableServiceFake::base_url() const { return server_->base_url(); }

void PortableServiceFake::add_host(std::string peer_id, std::string token) {
  std::lock_guard lock(mutex_);
  Peer peer;
  peer.token = std::move(token);
  peer.host = true;
  peers_[std::move(peer_id)] = std::move(peer);
}

// Registers a console directly, without a create call. Its recorded create body is null, and
// host_id is not checked against the known hosts.
CreatedConsole PortableServiceFake::add_console(const std::string& host_id, std::string label,
                                                std::string public_key) {
  std::lock_guard lock(mutex_);
  return register_console(host_id, std::move(label), std::move(public_key), Json());
}

// An unknown id is ignored. A revoked peer keeps its credential but gets 403 from then on.
void PortableServiceFake::revoke_peer(const std::string& peer_id) {
  std::lock_guard lock(mutex_);
  if (auto it = peers_.find(peer_id); it != peers_.end()) it->second.revoked = true;
}

void PortableServiceFake::set_host_available(bool available) {
  std::lock_guard lock(mutex_);
  host_available_ = available;
}

void PortableServiceFake::push_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  scripted_.push_back({std::move(reply), false, {}});
}

void PortableServiceFake::push_reply_for(std::string peer_id, Reply reply) {
  std::lock_guard lock(mutex_);
  scripted_.push_back({std::move(reply), false, std::move(peer_id)});
}

void PortableServiceFake::lose_next_answer(Reply stand_in) {
  std::lock_guard lock(mutex_);
  scripted_.push_back({std::move(stand_in), true, {}});
}

void PortableServiceFake::set_delay(core::Millis delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

std::vector<PortableCall> PortableServiceFake::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<PortableCall> PortableServiceFake::calls(std::string_view op) const {
  std::vector<PortableCall> out;
  std::lock_guard lock(mutex_);
  for (const PortableCall& call : calls_) {
    if (call.op == op) out.push_back(call);
  }
  return out;
}

std::vector<CreatedConsole> PortableServiceFake::created_consoles() const {
  std::lock_guard lock(mutex_);
  return created_;
}

bool PortableServiceFake::wait_for_calls(std::string_view op, std::size_t count,
                                         core::Millis timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // An empty op counts every call.
    return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
             return op.empty() || c.op == op;
           })) >= count;
  });
}

Json PortableServiceFake::host_view(const std::string& host_id) const {
  std::lock_guard lock(mutex_);
  return host_view_locked(host_id);
}

Reply PortableServiceFake::answer(const RecordedRequest& request) {
  PortableCall call;
  // The peer id is everything after the prefix. A missing header leaves the token empty, and a
  // non-JSON body gives a null body and an empty op.
  call.peer_id = request.path.substr(kPathPrefix.size());
  call.token = request.header("x-j4-peer-token");
  auto parsed = json::parse_strict(request.body);
  call.body = parsed ? std::move(*parsed) : Json();
  call.op = json::get_string(call.body, "op").value_or("");

  std::unique_lock lock(mutex_);
  // Every call is recorded and signalled before its reply is chosen, even one that is then
  // refused.
  calls_.push_back(call);
  changed_.notify_all();
  std::optional<Scripted> scripted;
  // The first script with no peer id, or with this call's peer id, is used. Scripts for other
  // peers stay queued in their order.
  const auto next = std::find_if(scripted_.begin(), scripted_.end(), [&](const Scripted& s) {
    return s.peer_id.empty() || s.peer_id == call.peer_id;
  });
  if (next != scripted_.end()) {
    scripted = std::move(*next);
    scripted_.erase(next);
  }
  Reply reply;
  // With no script, or with a lost answer, the model runs. An unknown peer, a missing token or a
  // different token gives 401, and a revoked peer gives 403.
  if (!scripted || scripted->carried_out) {
    const auto peer = peers_.find(call.peer_id);
    if (peer == peers_.end() || !call.token || *call.token != peer->second.token) {
      reply = error_reply(401, "invalid_token");
    } else if (peer->second.revoked) {
      reply = error_reply(403, "peer_revoked");
    } else {
      reply = model(call.peer_id, peer->second, call.body);
    }
  }
  // A script's reply replaces whatever the model answered.
  if (scripted) reply = std::move(scripted->reply);
  // The fake-wide delay only lengthens a reply's own delay and never shortens it.
  if (delay_ > reply.delay) reply.delay = delay_;
  return reply;
}

Reply PortableServiceFake::model(const std::string& peer_id, const Peer& peer, const Json& body) {
  if (!body.is_object()) return invalid_request();
  const auto op = json::get_string(body, "op");
  if (!op) return invalid_request();
  // Hosts and consoles are told apart by how they were registered, not by anything in the request.
  if (peer.host) {
    // The desktop never sends an instance secret.
    if (json::member(body, "instanceSecret") != nullptr) return invalid_request();
    return host_op(peer_id, *op, body);
  }
  return console_op(peer_id, peer, *op, body);
}

Reply PortableServiceFake::host_op(const std::string& host_id, const std::string& op,
                                   const Json& body) {
  // poll and create need no request id and work whether or not a request exists.
  if (op == "poll") return state_reply(host_view_locked(host_id));
  if (op == "create") return create_console(host_id, body);

  auto it = requests_.find(host_id);
  // A request whose active session has run out counts as absent for approval.
  const bool live = it != requests_.end() && phase_of(it->second) != Phase::Expired;
  const auto request_id = json::get_string(body, "requestId");
  if (op == "approve") {
    const auto code = json::get_string(body, "code");
    const auto allow_receive = json::get_bool(body, "allowReceive");
    const auto allow_transmit = json::get_bool(body, "allowTransmit");
    if (!request_id || !code || !is_code_text(*code) || !allow_receive || !allow_transmit) {
      return invalid_request();
    }
    // An already approved request may be approved again, which sets a fresh code, a new issue time
    // and a zero wrong-code count. An active request cannot be approved again.
    if (!live || it->second.id != *request_id || it->second.phase == Phase::Active) {
      return changed();
    }
    Request& request = it->second;
    request.phase = Phase::Approved;
    request.code = *code;
    request.code_issued_ms = now();
    request.wrong_codes = 0;
    request.allow_receive = *allow_receive;
    request.allow_transmit = *allow_transmit;
    return state_reply(host_view_locked(host_id));
  }
  if (op == "stop") {
    // The host may stop its request in any phase, expired included, as long as the id matches.
    if (it == requests_.end() || !request_id || it->second.id != *request_id) return changed();
    requests_.erase(it);
    return state_reply(host_view_locked(host_id));
  }
  return invalid_request();
}

Reply PortableServiceFake::create_console(const std::string& host_id, const Json& body) {
  const auto label = json::get_string(body, "label");
  const auto public_key = json::get_string(body, "publicKey");
  // Only label and publicKey are kept on the peer. hostKey, address and port must be present but
  // survive only in the recorded create body.
  if (!label || !public_key || !json::get_string(body, "hostKey") ||
      !json::get_string(body, "address") || !json::get_u64(body, "port")) {
    return invalid_request();
  }
  // This is checked after the body, so a malformed create gets 400 even while the host is
  // unavailable.
  if (!host_available_) return error_reply(503, "portable_host_unavailable");
  const CreatedConsole console = register_console(host_id, *label, *public_key, body);
  return state_reply(
      Json{{"peerId", console.peer_id}, {"token", console.token}, {"hostId", host_id}});
}

CreatedConsole PortableServiceFake::register_console(const std::string& host_id, std::string label,
                                                     std::string public_key, Json create_body) {
  CreatedConsole console;
  console.host_id = host_id;
  // next_id_ is shared with request ids, so the two never reuse a number. With the counter at n, a
  // console made now is "console-n" and the next request is "req-(n+1)".
  console.peer_id = "console-" + std::to_string(next_id_++);
  console.token =
      std::string(core::mesh::peer_token_prefix()) + console.peer_id + "_" + new_secret();
  console.request = std::move(create_body);
  Peer peer;
  peer.token = console.token;
  peer.host_id = host_id;
  peer.label = std::move(label);
  peer.public_key = std::move(public_key);
  peers_[console.peer_id] = std::move(peer);
  created_.push_back(console);
  return console;
}

Reply PortableServiceFake::console_op(const std::string& console_id, const Peer& console,
                                      const std::string& op, const Json& body) {
  const auto secret = json::get_string(body, "instanceSecret");
  if (!secret || secret->empty()) return invalid_request();
  // A console's request is found through the host it belongs to.
  auto it = requests_.find(console.host_id);
  // Only the console run that made the request sees it.
  Request* own = it != requests_.end() && it->second.console_id == console_id &&
                         it->second.instance_secret == *secret
                     ? &it->second
                     : nullptr;

  if (op == "poll") return state_reply(console_view(own));
  if (op == "request") {
    if (!host_available_) return error_reply(503, "portable_host_unavailable");
    // Only an expired request may be replaced. Any other request of the host, even the same
    // console's, makes the call busy.
    if (it != requests_.end() && phase_of(it->second) != Phase::Expired) {
      return error_reply(409, "portable_busy");
    }
    Request request;
    request.id = "req-" + std::to_string(next_id_++);
    request.console_id = console_id;
    request.instance_secret = *secret;
    requests_[console.host_id] = std::move(request);
    // The view is built from the stored element, since the local request was moved away.
    return state_reply(console_view(&requests_[console.host_id]));
  }

  const auto request_id = json::get_string(body, "requestId");
  if (op != "redeem" && op != "mode" && op != "heartbeat" && op != "stop") {
    return invalid_request();
  }
  // redeem, mode, heartbeat and stop all need the caller's own request and its id. A console
  // without that request, or another run of it with a different instance secret, gets 409.
  if (own == nullptr || !request_id || own->id != *request_id) return changed();
  // Stop comes before the phase check, so an expired request can still be stopped.
  if (op == "stop") {
    requests_.erase(it);
    return state_reply(console_view(nullptr));
  }
  const Phase phase = phase_of(*own);
  if (phase == Phase::Expired) return expired();
  if (op == "redeem") return redeem(console.host_id, *own, body);
  // mode and heartbeat need an active session; a pending or approved request answers 409.
  if (phase != Phase::Active) return changed();
  if (op == "mode") return set_mode(*own, body);
  // A heartbeat only records the time, which restarts the kPortableHeartbeatGrace window that
  // phase_of checks.
  own->last_heartbeat_ms = now();
  return state_reply(console_view(own));
}

Reply PortableServiceFake::redeem(const std::string& host_id, Request& request, const Json& body) {
  const auto code = json::get_string(body, "code");
  if (!code) return invalid_request();
  if (request.phase == Phase::Active) return changed();
  // The code's lifetime is checked before the code itself. Once kPortableCodeLifetimeMs has
  // passed, even the right code fails and the stored phase becomes expired.
  if (request.phase == Phase::Approved &&
      now() - request.code_issued_ms >= kPortableCodeLifetimeMs) {
    request.phase = Phase::Expired;
    return expired();
  }
  // A pending request has no code yet, so any redeem against it counts as a wrong code. After
  // kPortableWrongCodeLimit wrong codes, the whole request is removed.
  if (request.phase != Phase::Approved || *code != request.code) {
    if (++request.wrong_codes >= kPortableWrongCodeLimit) requests_.erase(host_id);
    return error_reply(403, "portable_code_invalid");
  }
  request.phase = Phase::Active;
  request.code.clear();  // valid once
  // A new session starts in mode "off", with both its lifetime and its heartbeat window measured
  // from now.
  request.mode = "off";
  request.active_since_ms = now();
  request.last_heartbeat_ms = now();
  return state_reply(console_view(&request));
}

Reply PortableServiceFake::set_mode(Request& request, const Json& body) {
  const auto mode = json::get_string(body, "mode");
  if (!mode || (*mode != "off" && *mode != "receive" && *mode != "transmit")) {
    return invalid_request();
  }
  // Switching to "off" is always allowed; each direction needs the flag the host approved.
  if ((*mode == "receive" && !request.allow_receive) ||
      (*mode == "transmit" && !request.allow_transmit)) {
    return error_reply(403, "portable_direction_denied");
  }
  request.mode = *mode;
  return state_reply(console_view(&request));
}

PortableServiceFake::Phase PortableServiceFake::phase_of(const Request& request) const {
  // Once due, a session stays expired: time only moves on, and a heartbeat
  // is taken only from a session that is still active.
  if (request.phase == Phase::Active &&
      (remaining_ms(request) == 0 ||
       now() - request.last_heartbeat_ms >= kPortableHeartbeatGrace)) {
    return Phase::Expired;
  }
  return request.phase;
}

std::int64_t PortableServiceFake::remaining_ms(const Request& request) const {
  // The result is never negative: once the lifetime has passed it stays 0, which phase_of treats
  // as expired. With lifetime L and the session active since t, at t+L+5 this gives max(0, -5) =
  // 0.
  return std::max<std::int64_t>(0, request.active_since_ms + kPortableSessionLifetimeMs - now());
}

// A pending request shows only its state, an approved one adds the two allow flags, and an active
// one also adds the mode and the remaining time. Callers never pass an expired phase.
void PortableServiceFake::add_phase(Json& view, const Request& request, Phase phase) const {
  if (phase == Phase::Pending) {
    view["state"] = "pending";
    return;
  }
  view["state"] = phase == Phase::Approved ? "approved" : "active";
  view["allowReceive"] = request.allow_receive;
  view["allowTransmit"] = request.allow_transmit;
  if (phase == Phase::Approved) return;
  view["mode"] = request.mode;
  view["remainingMs"] = remaining_ms(request);
}

Json PortableServiceFake::host_view_locked(const std::string& host_id) const {
  auto it = requests_.find(host_id);
  // An absent request and an expired one look the same to the host: {"state":"idle"}.
  if (it == requests_.end()) return Json{{"state", "idle"}};
  const Request& request = it->second;
  const Phase phase = phase_of(request);
  if (phase == Phase::Expired) return Json{{"state", "idle"}};
  // label and publicKey fall back to "" when the console's peer record is missing.
  const auto console = peers_.find(request.console_id);
  Json view = {{"requestId", request.id},
               {"consoleId", request.console_id},
               {"label", console != peers_.end() ? console->second.label : ""},
               {"publicKey", console != peers_.end() ? console->second.public_key : ""}};
  add_phase(view, request, phase);
  return view;
}

Json PortableServiceFake::console_view(const Request* request) const {
  // A console with no own request, one after a stop, and one whose session expired all read as
  // idle.
  const Phase phase = request != nullptr ? phase_of(*request) : Phase::Expired;
  if (phase == Phase::Expired) return Json{{"state", "idle"}};
  Json view = {{"requestId", request->id}};
  // The console learns what it may do only once it holds the session.
  if (phase == Phase::Active) {
    add_phase(view, *request, phase);
  } else {
    view["state"] = phase == Phase::Pending ? "pending" : "approved";
  }
  return view;
}

}  // namespace j4::testing
