#pragma once
// Parsing of the relay service's replies to pair, heartbeat and claim calls.

#include <expected>
#include <string_view>

#include "core/util/json.hpp"
#include "relay/relay_protocol.hpp"

namespace j4::relay {

// Reads a pair or heartbeat reply. Fails with BadBody when the body is not
// JSON or its top level is not an object; unknown keys are ignored. Texts are
// bounded as BridgeReply says.
std::expected<BridgeReply, BadBody> parse_bridge_reply(std::string_view body);

// Reads a claim reply: {"job": null} is NoJob, a job without a usable
// "jobId" (missing, not a text, blank, or longer than kMaxJobIdBytes once
// trimmed) is MalformedJob. Fails with BadBody when the body is not a JSON
// object with the key "job".
std::expected<ClaimReply, BadBody> parse_claim_reply(std::string_view body);

// Reads a job's "request" value according to its kind (exact comparison). A
// request past the bounds of relay_protocol.hpp (model id, embedding inputs)
// is Other, whose kind and model are kept cut.
JobRequest parse_job_request(std::string_view kind, const core::json::Json& request);

}  // namespace j4::relay
