#pragma once
// Request bodies of the relay calls: compact JSON with the keys in wire order
// and absent optional keys left out.

#include <cstdint>
#include <string>
#include <string_view>

#include "relay/relay_protocol.hpp"

namespace j4::relay {

// {"pairingToken", "platform"?, "health"?, "installedModels"?}; an empty
// health is written as {}.
std::string write_bridge_heartbeat(const BridgeHeartbeat& heartbeat);

// {"pairingToken"}.
std::string write_claim_body(std::string_view pairing_token);

// {"pairingToken", "jobId", "partialOutput" (the whole output so far), "seq"}.
std::string write_partial_body(std::string_view pairing_token, std::string_view job_id,
                               std::string_view partial_output, std::uint64_t seq);

// {"pairingToken", "jobId", "ok", ...} with the keys of the outcome.
std::string write_result_body(std::string_view pairing_token, std::string_view job_id,
                              const JobOutcome& outcome);

}  // namespace j4::relay
