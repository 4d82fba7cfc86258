#pragma once
// A fake of the mesh service's portable endpoint on a loopback TestHttpServer,
// modelling what the desktop and the console expect of it:
//
//   console "request"  -> pending        host "approve" with an 8-digit code -> approved
//   console "redeem"   -> active (codes valid once, for 2 minutes; the 5th
//                         wrong code closes the request)
//   console "mode", "heartbeat"; either side "stop" -> the request is gone
//
// An active session lasts 15 minutes from the redeem ("remainingMs" counts
// down and heartbeats never extend it) and expires early when no heartbeat
// came for kPortableHeartbeatGrace. A host has at most one request at a time;
// a console's request is bound to the instance secret it was made with, so a
// copy of the drive (same credential, another secret) neither sees nor stops
// it. "create" registers a console whose credential, in the peer-token form,
// the fake accepts from then on.
//
// The host's view of its request carries the console's "publicKey",
// "consoleId" and "label"; the console's view carries "allowReceive",
// "allowTransmit" and "mode". Both carry "remainingMs" while active.
// Errors: 401 "invalid_token", 403 "peer_revoked", 409 "portable_busy",
// 409 "portable_changed", 403 "portable_code_invalid", 410
// "portable_session_expired", 403 "portable_direction_denied", 503
// "portable_host_unavailable", 400 "invalid_request".
//
// Scripted replies (status, body, delay) answer before the model does; a
// lost answer replaces the model's after it acted; every call is recorded. Time is the given
// clock's monotonic time, so tests can move it on.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/clock.hpp"
#include "core/util/json.hpp"
#include "testing/test_http_server.hpp"

namespace j4::testing {

inline constexpr std::int64_t kPortableCodeLifetimeMs = 120'000;
inline constexpr std::int64_t kPortableSessionLifetimeMs = 15 * 60'000;
inline constexpr std::int64_t kPortableHeartbeatGrace = 45'000;
inline constexpr int kPortableWrongCodeLimit = 5;

// "/public/v1/mesh/portable/" + peer id.
std::string portable_path(std::string_view peer_id);

// One call as the fake received it.
struct PortableCall {
  std::string peer_id;               // the last path segment
  std::optional<std::string> token;  // the x-j4-peer-token header
  core::json::Json body;             // null when the body is not JSON
  std::string op;                    // the body's "op", empty when none
};

// A console registered by "create", with what the desktop sent.
struct CreatedConsole {
  std::string host_id;
  std::string peer_id;
  std::string token;
  core::json::Json request;  // the "create" body
};

class PortableServiceFake {
 public:
  // `clock` (null: the system clock) gives the service's time.
  explicit PortableServiceFake(std::shared_ptr<const core::Clock> clock = nullptr);
  ~PortableServiceFake();
  PortableServiceFake(const PortableServiceFake&) = delete;
  PortableServiceFake& operator=(const PortableServiceFake&) = delete;

  // "http://127.0.0.1:<port>", no trailing slash.
  std::string base_url() const;
  TestHttpServer& server() { return *server_; }

  // Registers a desktop peer and its credential.
  void add_host(std::string peer_id, std::string token);
  // Registers a console of `host_id` as "create" would, with the given label
  // and public key text; returns its credential.
  CreatedConsole add_console(const std::string& host_id, std::string label, std::string public_key);
  // The peer's calls fail with "peer_revoked" from now on.
  void revoke_peer(const std::string& peer_id);
  // While false, "create" and a console's "request" fail with
  // "portable_host_unavailable".
  void set_host_available(bool available);

  // The next reply to any call (first in, first out, together with the lost
  // answers), before the model.
  void push_reply(Reply reply);
  // The same for the next call of `peer_id` only.
  void push_reply_for(std::string peer_id, Reply reply);
  // In the same queue: that call is carried out by the model as usual, but
  // its caller gets `stand_in` in place of the answer: an answer lost on the
  // way back (a gateway's error page; with a delay, one that comes too late).
  void lose_next_answer(Reply stand_in);
  // Every reply, scripted or modelled, waits this long first.
  void set_delay(core::Millis delay);

  std::vector<PortableCall> calls() const;
  std::vector<PortableCall> calls(std::string_view op) const;
  std::vector<CreatedConsole> created_consoles() const;
  // Waits until at least `count` calls of `op` (empty: any) have arrived.
  bool wait_for_calls(std::string_view op, std::size_t count, core::Millis timeout) const;

  // The host's view of its request now, as a poll would give it.
  core::json::Json host_view(const std::string& host_id) const;

 private:
  struct Peer {
    std::string token;
    bool host = false;
    std::string host_id;  // a console's desktop
    std::string label;
    std::string public_key;
    bool revoked = false;
  };
  enum class Phase { Pending, Approved, Active, Expired };
  struct Request {
    std::string id;
    std::string console_id;
    std::string instance_secret;
    Phase phase = Phase::Pending;
    std::string code;
    std::int64_t code_issued_ms = 0;
    int wrong_codes = 0;
    bool allow_receive = false;
    bool allow_transmit = false;
    std::string mode = "off";
    std::int64_t active_since_ms = 0;
    std::int64_t last_heartbeat_ms = 0;
  };

  Reply answer(const RecordedRequest& request);
  Reply model(const std::string& peer_id, const Peer& peer, const core::json::Json& body);
  Reply host_op(const std::string& host_id, const std::string& op, const core::json::Json& body);
  Reply console_op(const std::string& console_id, const Peer& console, const std::string& op,
                   const core::json::Json& body);
  Reply create_console(const std::string& host_id, const core::json::Json& body);
  Reply redeem(const std::string& host_id, Request& request, const core::json::Json& body);
  Reply set_mode(Request& request, const core::json::Json& body);
  // The request's phase now: an active session past its time is expired.
  Phase phase_of(const Request& request) const;
  core::json::Json host_view_locked(const std::string& host_id) const;
  core::json::Json console_view(const Request* request) const;
  // "state" and what goes with it: the permissions once approved, the mode
  // and the remaining time once active.
  void add_phase(core::json::Json& view, const Request& request, Phase phase) const;
  std::int64_t now() const { return clock_->monotonic_ms(); }
  std::int64_t remaining_ms(const Request& request) const;
  CreatedConsole register_console(const std::string& host_id, std::string label,
                                  std::string public_key, core::json::Json create_body);

  std::shared_ptr<const core::Clock> clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Peer> peers_;
  std::map<std::string, Request> requests_;  // by host id
  std::vector<CreatedConsole> created_;
  struct Scripted {
    Reply reply;
    bool carried_out = false;  // the model acts, its answer is lost
    std::string peer_id;       // whose call it answers; empty: anyone's
  };
  std::deque<Scripted> scripted_;
  std::vector<PortableCall> calls_;
  core::Millis delay_{0};
  bool host_available_ = true;
  std::uint64_t next_id_ = 1;
  std::unique_ptr<TestHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace j4::testing
