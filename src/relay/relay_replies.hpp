#pragma once
// Parsing of the relay service's replies to pair, heartbeat and claim calls.

#include <expected>
#include <string_view>

#include "core/util/json_reader.hpp"
#include "relay/relay_protocol.hpp"

namespace j4::relay {

// Both read the body in one pass that checks all of it and keeps only the
// members named here; a reply body grown by appending is read in place.

// Reads a pair or heartbeat reply. Fails with BadBody when the body is not
// JSON or its top level is not an object; unknown keys are ignored. Texts are
// bounded as BridgeReply says. A number beyond the range of a double reads as
// infinite: as an interval, none.
std::expected<BridgeReply, BadBody> parse_bridge_reply(core::json::JsonText body);

// Reads a claim reply: {"job": null} is NoJob, a job without a usable
// "jobId" (missing, not a text, blank, or longer than kMaxJobIdBytes once
// trimmed) is MalformedJob. Fails with BadBody when the body is not a JSON
// object with the key "job". The job's "request" is read according to its
// kind (exact comparison); a request past the bounds of relay_protocol.hpp
// (model id, embedding inputs) is Other, whose kind and model are kept cut.
std::expected<ClaimReply, BadBody> parse_claim_reply(core::json::JsonText body);

}  // namespace j4::relay
