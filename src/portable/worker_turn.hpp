#pragma once
// What the two portable workers share of a turn besides the session rules
// themselves: the "stop" they post without caring for its outcome, the rules'
// context for the turn, and what the windows' link line is told after it.

#include <cstdint>
#include <optional>
#include <string>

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

// The LinkStatus a worker sends after a turn: the running session's link
// status; "Audio off" when the state is "active" but no session runs (its
// mode is "off", or it ended); nothing in the other states, whose screens
// draw no link line. So a window never keeps the text of a session that is
// gone.
std::optional<std::string> link_status_after_turn(const std::optional<MediaSession>& session,
                                                  const PortableState& state);

}  // namespace j4::portable
