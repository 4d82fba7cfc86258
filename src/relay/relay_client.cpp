/*
 * Makes the relay HTTP calls. Every call goes through relay_post, which builds a POST for the
 * relay agent with timeouts chosen by path, sends it through the client's transport, and turns any
 * failure into a RelayCallError. The public functions build their body with relay_bodies and post
 * it. They then return the raw reply body (bridge state), parse it as a claim reply, or discard it
 * (partial and final result). RelayCallError turns a failure into a display string, a relay error
 * code and an optional HTTP status. Only the claim passes a stop signal to the transport.
 */
#include "relay/relay_client.hpp"

#include <fmt/format.h>

#include <atomic>

#include "core/log/log.hpp"
#include "relay/relay_bodies.hpp"
#include "relay/relay_replies.hpp"

namespace j4::relay {
namespace {

// This target is attached to the debug line logged on a transport failure.
constexpr std::string_view kRelayLogTarget = "j4_workspace_relay::relay";

// POSTs `body` to `path`; the body of a 2xx reply, or the call's failure.
// The body of any other reply is dropped unread. A raised `cancel` ends the
// call as a transport failure.
std::expected<std::string, RelayCallError> relay_post(const RelayClient& client,
                                                      std::string_view path, std::string body,
                                                      const core::StopSignal* cancel = nullptr) {
  HttpRequest request;
  request.method = Method::Post;
  request.agent = Agent::Relay;
  request.url = client.url_for(path);
  request.body = std::move(body);
  // The tests show 45 s overall for the claim's long poll and 15 s for the other calls.
  request.timeouts = relay_call_timeouts(path);
  request.cancel = cancel;
  auto reply = client.transport().send(request);
  // The failure's full text goes only to the debug log; the returned error keeps just the path and
  // the transport class.
  if (!reply) {
    log::debug(kRelayLogTarget, "relay {} transport failure: {}", path, reply.error().display());
    return std::unexpected(RelayCallError::transport(path, reply.error().kind));
  }
  // Any status outside 200–299, including a 401 or a 302 redirect, becomes an HttpStatus failure,
  // and its body is discarded.
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(RelayCallError::http_status(path, reply->status));
  }
  return std::move(reply->body);
}

}  // namespace

// Each factory sets only the fields of its kind and leaves the others at their defaults, so the
// defaulted == compares equal for equal failures.
RelayCallError RelayCallError::http_status(std::string_view path, std::uint16_t status) {
  RelayCallError e;
  e.kind = Kind::HttpStatus;
  e.path = std::string(path);
  e.status = status;
  return e;
}

RelayCallError RelayCallError::transport(std::string_view path, TransportClass kind) {
  RelayCallError e;
  e.kind = Kind::Transport;
  e.path = std::string(path);
  e.transport_class = kind;
  return e;
}

RelayCallError RelayCallError::bad_body(std::string_view path) {
  RelayCallError e;
  e.kind = Kind::BadBody;
  e.path = std::string(path);
  return e;
}

std::string RelayCallError::display() const {
  switch (kind) {
    case Kind::HttpStatus:
      return fmt::format("relay {} responded {}", path, status);
    case Kind::Transport:
      return fmt::format("relay {} unreachable ({})", path, transport_class_name(transport_class));
    case Kind::BadBody:
      // BadBody falls through to the shared text after the switch.
      break;
  }
  return fmt::format("relay {} answered 2xx with a body that is not a relay answer", path);
}

RelayErrorCode RelayCallError::code() const {
  switch (kind) {
    case Kind::HttpStatus:
      // Only 401 maps to Unauthorized; for example, 403 or 500 maps to RelayError.
      return status == 401 ? RelayErrorCode::Unauthorized : RelayErrorCode::RelayError;
    case Kind::Transport:
      return RelayErrorCode::RelayUnreachable;
    case Kind::BadBody:
      break;
  }
  return RelayErrorCode::RelayError;
}

std::optional<std::uint16_t> RelayCallError::reported_status() const {
  if (kind == Kind::HttpStatus) return status;
  return std::nullopt;
}

std::expected<std::string, RelayCallError> post_bridge_state(const RelayClient& client,
                                                             std::string_view path,
                                                             const BridgeHeartbeat& heartbeat) {
  // The reply body is returned unparsed; reading it is left to the caller.
  return relay_post(client, path, write_bridge_heartbeat(heartbeat));
}

std::expected<ClaimReply, RelayCallError> claim_job(const RelayClient& client,
                                                    std::string_view pairing_token,
                                                    const core::StopSignal& stop) {
  // Only the claim passes the stop signal, so it is the one call a stop can cut short.
  auto body = relay_post(client, kClaimPath, write_claim_body(pairing_token), &stop);
  if (!body) return std::unexpected(std::move(body.error()));
  auto reply = parse_claim_reply(*body);
  // A 2xx body that parse_claim_reply cannot read becomes a BadBody failure on the claim path; no
  // detail of the parse is kept.
  if (!reply) return std::unexpected(RelayCallError::bad_body(kClaimPath));
  return std::move(*reply);
}

std::expected<void, RelayCallError> post_partial_result(const RelayClient& client,
                                                        std::string_view pairing_token,
                                                        std::string_view job_id,
                                                        std::string_view partial_output,
                                                        std::uint64_t seq) {
  auto body = relay_post(client, kPartialPath,
                         write_partial_body(pairing_token, job_id, partial_output, seq));
  // Only the status matters here: any 2xx succeeds whatever its body is.
  if (!body) return std::unexpected(std::move(body.error()));
  return {};
}

std::expected<void, RelayCallError> post_job_result(const RelayClient& client,
                                                    std::string_view pairing_token,
                                                    std::string_view job_id,
                                                    const JobOutcome& outcome) {
  auto body = relay_post(client, kResultPath, write_result_body(pairing_token, job_id, outcome));
  if (!body) return std::unexpected(std::move(body.error()));
  return {};
}

}  // namespace j4::relay
