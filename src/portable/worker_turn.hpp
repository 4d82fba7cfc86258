#pragma once
// What the two portable workers share of a turn besides the session rules
// themselves: the "stop" they post without caring for its outcome, and the
// rules' context for the turn.

#include <cstdint>

#include "core/util/clock.hpp"
#include "core/util/json.hpp"
#include "portable/generation.hpp"
#include "portable/media_session.hpp"
#include "portable/portable_api_client.hpp"
#include "portable/portable_state.hpp"

namespace j4::portable {

// POSTs {"op": "stop", "requestId": request_id}; the reply and any failure
// are ignored.
void post_stop(PortableApiClient& client, core::json::Json request_id);

// post_stop of `state`'s "requestId", only when it is a text.
void stop_named_request(PortableApiClient& client, const PortableState& state);

// The context of apply_session_rules for a turn that began with
// `generation_snapshot`: the generation now, the clock, and the rules'
// "stop" posted through `client`. The caller adds how a session starts.
SessionTurnContext worker_turn_context(SessionRole role, bool accepted,
                                       std::uint64_t generation_snapshot,
                                       const SharedGeneration& generation, const core::Clock* clock,
                                       PortableApiClient& client);

}  // namespace j4::portable
