#pragma once
// The relay service calls of the bridge: pair, heartbeat, claim, partial and
// final result. No call is retried here; the loops decide what comes next.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/stop_signal.hpp"
#include "relay/relay_protocol.hpp"
#include "relay/service_client.hpp"

namespace j4::relay {

// The failure of one relay call.
struct RelayCallError {
  enum class Kind { HttpStatus, Transport, BadBody };

  Kind kind = Kind::BadBody;
  std::string path;
  std::uint16_t status = 0;                                      // HttpStatus only
  TransportClass transport_class = TransportClass::Unreachable;  // Transport only

  static RelayCallError http_status(std::string_view path, std::uint16_t status);
  static RelayCallError transport(std::string_view path, TransportClass kind);
  static RelayCallError bad_body(std::string_view path);

  // "relay <path> responded <status>", "relay <path> unreachable (<class>)" or
  // "relay <path> answered 2xx with a body that is not a relay answer".
  std::string display() const;
  // 401 → Unauthorized, another status or a bad body → RelayError, a transport
  // failure → RelayUnreachable.
  RelayErrorCode code() const;
  // The HTTP status of an HttpStatus failure; nothing otherwise.
  std::optional<std::uint16_t> reported_status() const;

  friend bool operator==(const RelayCallError&, const RelayCallError&) = default;
};

// Posts a pair or heartbeat body to `path`; returns the reply body of a 2xx
// reply, to be read with parse_bridge_reply.
std::expected<std::string, RelayCallError> post_bridge_state(const RelayClient& client,
                                                             std::string_view path,
                                                             const BridgeHeartbeat& heartbeat);

// Asks for a job (a long poll); returns NoJob, the job or MalformedJob. A
// stop ends a claim in flight at once (its connection is closed) with a
// Transport failure, so that a stopped daemon holds no claim the relay would
// hand a job to. The other calls always run to completion.
std::expected<ClaimReply, RelayCallError> claim_job(const RelayClient& client,
                                                    std::string_view pairing_token,
                                                    const core::StopSignal& stop);

// Posts the whole output so far of a streamed job as partial number `seq`.
std::expected<void, RelayCallError> post_partial_result(const RelayClient& client,
                                                        std::string_view pairing_token,
                                                        std::string_view job_id,
                                                        std::string_view partial_output,
                                                        std::uint64_t seq);

// Posts the final result of a job.
std::expected<void, RelayCallError> post_job_result(const RelayClient& client,
                                                    std::string_view pairing_token,
                                                    std::string_view job_id,
                                                    const JobOutcome& outcome);

}  // namespace j4::relay
