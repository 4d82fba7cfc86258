#pragma once
// What a relay daemon tells the outside: one event per thing that happened,
// logged as one line of compact JSON under "j4_workspace_relay::daemon" and
// handed to the daemon's observer.
//
// The line is the event name under "msg", then the event's fields in order;
// an absent optional field is left out, and an address is written without its
// user information (a typed "user:password@" never reaches the log):
//
//   {"msg":"heartbeat_failed","code":"unauthorized","status":401}   (warn)
//   {"msg":"job_done","jobId":"j1","kind":"complete","model":"m","ms":12,"outcome":"ok"}

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/log/log.hpp"
#include "relay/relay_config.hpp"
#include "relay/relay_error_code.hpp"

namespace j4::relay {

inline constexpr std::string_view kDaemonLogTarget = "j4_workspace_relay::daemon";

namespace daemon_event {
struct BridgeStarted {
  std::string relay;
  std::string ollama;
  OllamaSource source = OllamaSource::Default;
  friend bool operator==(const BridgeStarted&, const BridgeStarted&) = default;
};
struct HeartbeatOk {
  std::uint64_t models = 0;
  friend bool operator==(const HeartbeatOk&, const HeartbeatOk&) = default;
};
struct HeartbeatFailed {
  RelayErrorCode code = RelayErrorCode::RelayError;
  std::optional<std::uint16_t> status;
  friend bool operator==(const HeartbeatFailed&, const HeartbeatFailed&) = default;
};
// The Ollama address in use changed source or value. Absent: the synced
// address was cleared and the default is in use (written as the default
// address with source "default"); present: the accepted synced address, which
// may equal the default address and is then still a synced one.
struct OllamaSynced {
  std::optional<std::string> ollama;
  friend bool operator==(const OllamaSynced&, const OllamaSynced&) = default;
};
struct OllamaUrlNotLoopback {
  std::string rejected;
  friend bool operator==(const OllamaUrlNotLoopback&, const OllamaUrlNotLoopback&) = default;
};
struct ClaimFailed {
  RelayErrorCode code = RelayErrorCode::RelayError;
  std::optional<std::uint16_t> status;
  std::uint64_t retry_in_ms = 0;
  friend bool operator==(const ClaimFailed&, const ClaimFailed&) = default;
};
struct JobStarted {
  std::string job_id;
  std::string kind;
  std::string model;
  friend bool operator==(const JobStarted&, const JobStarted&) = default;
};
struct JobDone {
  std::string job_id;
  std::string kind;
  std::string model;
  std::uint64_t ms = 0;
  friend bool operator==(const JobDone&, const JobDone&) = default;
};
struct JobFailed {
  std::string job_id;
  std::string kind;
  std::string model;
  std::uint64_t ms = 0;
  RelayErrorCode error = RelayErrorCode::BridgeError;
  std::optional<std::uint16_t> status;
  friend bool operator==(const JobFailed&, const JobFailed&) = default;
};
struct ResultPostFailed {
  std::string job_id;
  RelayErrorCode error = RelayErrorCode::RelayError;
  std::optional<std::uint16_t> status;
  friend bool operator==(const ResultPostFailed&, const ResultPostFailed&) = default;
};
struct BridgeStopped {
  friend bool operator==(const BridgeStopped&, const BridgeStopped&) = default;
};
}  // namespace daemon_event

using DaemonEvent =
    std::variant<daemon_event::BridgeStarted, daemon_event::HeartbeatOk,
                 daemon_event::HeartbeatFailed, daemon_event::OllamaSynced,
                 daemon_event::OllamaUrlNotLoopback, daemon_event::ClaimFailed,
                 daemon_event::JobStarted, daemon_event::JobDone, daemon_event::JobFailed,
                 daemon_event::ResultPostFailed, daemon_event::BridgeStopped>;

// "bridge_started", "heartbeat_ok", ..., "bridge_stopped".
std::string_view daemon_event_name(const DaemonEvent& event);

// The fixed level of the event: job_started debug, job_failed and
// result_post_failed error, heartbeat_failed, ollama_url_not_loopback and
// claim_failed warn, the others info.
log::Level daemon_event_level(const DaemonEvent& event);

// The event's log line (see the top of this file).
std::string daemon_event_line(const DaemonEvent& event);

}  // namespace j4::relay
